/*
 * Checks the HPACK Huffman coder against the RFC 7541 example strings in both directions,
 * round-trips every byte value, and pins down which endings the decoder refuses: an EOS symbol
 * anywhere, padding of eight or more bits, and padding that is not all ones. Each test turns
 * spaced hex into bytes with from_hex and compares through to_hex, so the vectors keep the RFC's
 * spacing and a failure prints readable bytes.
 */
#include "http/h2/hpack_huffman.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;
using test::to_hex;

// Pairs plain text with its Huffman form written as spaced hex; both views point at string
// literals, so the table can be constexpr.
struct HuffmanCase {
    std::string_view text;
    std::string_view coded_hex;
};

// RFC 7541 Appendix C.4 and C.6.
constexpr HuffmanCase rfc_examples[] = {
    {"www.example.com", "f1e3 c2e5 f23a 6ba0 ab90 f4ff"},
    {"no-cache", "a8eb 1064 9cbf"},
    {"custom-key", "25a8 49e9 5ba9 7d7f"},
    {"custom-value", "25a8 49e9 5bb8 e8b4 bf"},
    {"302", "6402"},
    {"307", "640e ff"},
    {"private", "aec3 771a 4b"},
    {"Mon, 21 Oct 2013 20:13:21 GMT", "d07a be94 1054 d444 a820 0595 040b 8166 e082 a62d 1bff"},
    {"https://www.example.com", "9d29 ad17 1863 c78f 0b97 c8e9 ae82 ae43 d3"},
    {"gzip", "9bd9 ab"},
    {"foo=ASDJKHQKBZXOQWEOPIUAXQWEOIU; max-age=3600; version=1",
     "94e7 821d d7f2 e6c7 b335 dfdf cd5b 3960 d5af 2708 7f36 72c1 ab27 0fb5 291f 9587 3160 65c0 "
     "03ed 4ee5 b106 3d50 07"},
};

TEST(HpackHuffman, EncodesTheRfcExamples) {
    for (const HuffmanCase& c : rfc_examples) {
        std::string out;
        huffman_encode(out, c.text);
        EXPECT_EQ(to_hex(out), to_hex(from_hex(c.coded_hex))) << "text: " << c.text;
        // The size helper has to predict the length of the encoder's real output exactly, for
        // every vector.
        EXPECT_EQ(huffman_encoded_size(c.text), out.size()) << "text: " << c.text;
    }
}

TEST(HpackHuffman, DecodesTheRfcExamples) {
    for (const HuffmanCase& c : rfc_examples) {
        std::string out;
        const std::string coded = from_hex(c.coded_hex);
        // ASSERT stops the whole test at the first vector that fails to decode, so a broken
        // decoder gives one message instead of a cascade.
        ASSERT_TRUE(huffman_decode(as_bytes(coded), out)) << "text: " << c.text;
        EXPECT_EQ(out, c.text);
    }
}

TEST(HpackHuffman, EveryByteValueSurvivesARoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (std::size_t start = 0; start < all.size(); start += 7) {
        // Each text is the suffix from start plus the first start % 13 bytes, so lengths vary and
        // the final padding falls on different bit counts; start 0 holds all 256 values in one
        // string. With a step of 7 the loop runs 37 times, start 0 through 252.
        const std::string text = all.substr(start) + all.substr(0, start % 13);
        std::string coded, decoded;
        huffman_encode(coded, text);
        ASSERT_TRUE(huffman_decode(as_bytes(coded), decoded)) << "start " << start;
        EXPECT_EQ(decoded, text) << "start " << start;
    }
}

struct BadCase {
    std::string_view what;
    std::string_view coded_hex;
};

TEST(HpackHuffman, RejectsEosAndBadPadding) {
    const BadCase cases[] = {
        // EOS is 30 one-bits; four all-ones bytes contain it.
        {"EOS inside the string", "ffff ffff"},
        {"EOS after a symbol", "1f ff ff ff fc"},
        // 'a' is 00011 (5 bits): a byte of ones after it is 8+3 bits of padding.
        {"padding longer than 7 bits", "1f ff"},
        // 'a' then padding 000: not the most significant bits of EOS.
        {"padding of zero bits", "18"},
        // Three times '0' (00000) fill 15 bits; the 16th, a zero, is no valid padding.
        {"padding not all ones", "00 00"},
    };
    // Each vector must make huffman_decode return false; what it left in out is not checked.
    for (const BadCase& c : cases) {
        std::string out;
        const std::string coded = from_hex(c.coded_hex);
        EXPECT_FALSE(huffman_decode(as_bytes(coded), out)) << c.what;
    }
}

TEST(HpackHuffman, AcceptsUpToSevenBitsOfPadding) {
    // '0' (00000) + 111: three padding bits; "00" (10 bits) + 111111: six.
    std::string out;
    EXPECT_TRUE(huffman_decode(as_bytes(from_hex("07")), out));
    EXPECT_EQ(out, "0");
    out.clear();
    EXPECT_TRUE(huffman_decode(as_bytes(from_hex("00 3f")), out));
    EXPECT_EQ(out, "00");
    out.clear();
    // Empty input is a valid coding of the empty string: zero symbols and zero padding bits.
    EXPECT_TRUE(huffman_decode({}, out));
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace plivand::http::h2
