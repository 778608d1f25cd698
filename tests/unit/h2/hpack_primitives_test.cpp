/*
 * Tests the HPACK prefix integer and string literal coders. Integer cases run both ways through
 * one table: encode_integer must produce the listed bytes, and decode_integer must return the
 * value, advance pos past every byte and report HpackError::none. Bad inputs must map to one
 * specific HpackError, truncated for missing bytes and integer_too_large for values past 32 bits
 * or too many continuation bytes. String cases cover the Huffman flag in the length byte and the
 * encoder's choice between Huffman and raw.
 */
#include "http/h2/hpack_primitives.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace plivand::http::h2 {
namespace {

using test::from_hex;
using test::to_hex;

// value is wider than the uint32_t that decode_integer fills; every listed value still fits in 32
// bits.
struct IntegerCase {
    std::string_view what;
    int prefix_bits;
    std::uint64_t value;
    std::string_view hex;
};

// Worked case, 1337 with a 5-bit prefix: the prefix saturates at 31 (1f), and the remaining 1306
// goes out in 7-bit groups, low group first with the continuation bit set, so 1306 & 127 = 26
// gives 9a, then 1306 >> 7 = 10 gives 0a. A value equal to the prefix maximum still needs a zero
// continuation byte, as the 31 and 1-bit cases show.
constexpr IntegerCase integer_cases[] = {
    {"RFC 7541 C.1.1: 10, 5-bit prefix", 5, 10, "0a"},
    {"RFC 7541 C.1.2: 1337, 5-bit prefix", 5, 1337, "1f 9a 0a"},
    {"RFC 7541 C.1.3: 42, 8-bit prefix", 8, 42, "2a"},
    {"zero", 7, 0, "00"},
    {"one below the prefix maximum", 5, 30, "1e"},
    {"exactly the prefix maximum", 5, 31, "1f 00"},
    {"prefix maximum plus 127", 5, 158, "1f 7f"},
    {"prefix maximum plus 128", 5, 159, "1f 80 01"},
    {"1-bit prefix", 1, 1, "01 00"},
    {"largest 32-bit value, 4-bit prefix", 4, 0xffffffff, "0f f0 ff ff ff 0f"},
};

TEST(HpackInteger, EncodesAndDecodesTheTable) {
    for (const IntegerCase& c : integer_cases) {
        std::string out;
        // The 0 leaves the bits above the prefix clear, matching the table's bytes.
        encode_integer(out, 0, c.prefix_bits, c.value);
        EXPECT_EQ(to_hex(out), to_hex(from_hex(c.hex))) << c.what;

        const std::string in = from_hex(c.hex);
        std::size_t pos = 0;
        std::uint32_t value = 0;
        EXPECT_EQ(decode_integer(as_bytes(in), pos, c.prefix_bits, value), HpackError::none) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
        // pos ending at in.size() shows the decoder consumed every continuation byte and no more.
        EXPECT_EQ(pos, in.size()) << c.what;
    }
}

TEST(HpackInteger, IgnoresThePatternBitsAboveThePrefix) {
    const std::string in = from_hex("ff 9a 0a");  // 1337 behind the pattern 111
    std::size_t pos = 0;
    std::uint32_t value = 0;
    // The three set bits above the 5-bit prefix (ff against 1f) are not part of the integer, so
    // the result is the same 1337.
    ASSERT_EQ(decode_integer(as_bytes(in), pos, 5, value), HpackError::none);
    EXPECT_EQ(value, 1337u);
}

struct BadInteger {
    std::string_view what;
    int prefix_bits;
    std::string_view hex;
    HpackError error;
};

// Each case names its expected error, so an input rejected for the wrong reason also fails. The
// 'beyond 32 bits' bytes are the 32-bit maximum's with one more in the first continuation (f1 for
// f0), giving 2^32. The last two hold only small values yet are refused, so the decoder bounds the
// count of continuation bytes: five pass in the 32-bit maximum case, six do not.
TEST(HpackInteger, RejectsBadEncodings) {
    const BadInteger cases[] = {
        {"empty input", 5, "", HpackError::truncated},
        {"continuation missing", 5, "1f", HpackError::truncated},
        {"continuation cut short", 5, "1f 9a", HpackError::truncated},
        {"beyond 32 bits", 4, "0f f1 ff ff ff 0f", HpackError::integer_too_large},
        {"six continuation bytes", 5, "1f 80 80 80 80 80 00", HpackError::integer_too_large},
        {"a long run of zero continuations", 1, "01 80 80 80 80 80 80 80 80 00", HpackError::integer_too_large},
    };
    for (const BadInteger& c : cases) {
        const std::string in = from_hex(c.hex);
        std::size_t pos = 0;
        std::uint32_t value = 0;
        EXPECT_EQ(decode_integer(as_bytes(in), pos, c.prefix_bits, value), c.error) << c.what;
    }
}

TEST(HpackString, DecodesRawAndHuffmanLiterals) {
    struct Case {
        std::string_view what, hex, text;
    };
    // The first byte's high bit flags Huffman and its low 7 bits give the length in bytes: 0a is
    // 10 raw bytes, 88 is 8 Huffman bytes, and 00 and 80 are empty strings of each kind.
    const Case cases[] = {
        {"raw", "0a 63 75 73 74 6f 6d 2d 6b 65 79", "custom-key"},
        {"Huffman", "88 25 a8 49 e9 5b a9 7d 7f", "custom-key"},
        {"empty raw", "00", ""},
        {"empty Huffman", "80", ""},
    };
    for (const Case& c : cases) {
        const std::string in = from_hex(c.hex);
        std::size_t pos = 0;
        std::string scratch;
        std::string_view text;
        // text is a string_view and Huffman output has no bytes in in to point at, so scratch is
        // passed in to hold them; scratch stays alive while text is compared.
        ASSERT_EQ(decode_string(as_bytes(in), pos, scratch, text), HpackError::none) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(pos, in.size()) << c.what;
    }
}

TEST(HpackString, RejectsBadLiterals) {
    struct Case {
        std::string_view what, hex;
        HpackError error;
    };
    // The first two declare more bytes than follow; the Huffman ones put the EOS and zero-padding
    // vectors of the Huffman tests behind a length byte, now reported as bad_huffman.
    const Case cases[] = {
        {"length beyond the block", "05 61 62", HpackError::truncated},
        {"Huffman length beyond the block", "83 25 a8", HpackError::truncated},
        {"Huffman holding EOS", "84 ff ff ff ff", HpackError::bad_huffman},
        {"Huffman padding of zeros", "81 18", HpackError::bad_huffman},
        {"no length at all", "", HpackError::truncated},
    };
    for (const Case& c : cases) {
        const std::string in = from_hex(c.hex);
        std::size_t pos = 0;
        std::string scratch;
        std::string_view text;
        EXPECT_EQ(decode_string(as_bytes(in), pos, scratch, text), c.error) << c.what;
    }
}

// custom-key takes 8 Huffman bytes against 10 raw, so the 88 prefix appears; for the two rare
// bytes Huffman would be longer than their 2 raw bytes, so the output is the length 02 and the
// bytes unchanged.
TEST(HpackString, EncodesHuffmanUnlessLonger) {
    std::string out;
    encode_string(out, "custom-key");
    EXPECT_EQ(to_hex(out), "8825a849e95ba97d7f");
    out.clear();
    encode_string(out, "\x01\x02");  // rare bytes take more than 8 bits each
    EXPECT_EQ(to_hex(out), "020102");
}

}  // namespace
}  // namespace plivand::http::h2
