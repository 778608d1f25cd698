/*
 * Encodes and decodes HPACK prefixed integers and string literals over a byte span, using a
 * position held by the caller that each reader advances. decode_string uses decode_integer for its
 * length and the Huffman decoder for coded text. encode_string chooses between Huffman and raw by
 * comparing the two sizes.
 */
#include "http/h2/hpack_primitives.h"

#include "http/h2/hpack_huffman.h"

namespace plivand::http::h2 {

HpackError decode_integer(Bytes in, std::size_t& pos, int prefix_bits, std::uint32_t& value) {
    if (pos >= in.size()) return HpackError::truncated;
    // With 5 prefix bits, prefix_max is 31. The bytes 0x1f 0x9a 0x0a then decode as 31 + 26 + (10
    // << 7) = 1337.
    const std::uint32_t prefix_max = (1u << prefix_bits) - 1;
    std::uint64_t v = in[pos++] & prefix_max;
    if (v < prefix_max) {
        value = static_cast<std::uint32_t>(v);
        return HpackError::none;
    }
    // 32 bits need at most five continuation bytes; more is beyond our limits (section 5.1).
    for (int shift = 0; shift <= 28; shift += 7) {
        if (pos >= in.size()) return HpackError::truncated;
        const std::uint8_t byte = in[pos++];
        v += std::uint64_t{byte & 0x7fu} << shift;
        // v is 64-bit, so the sum cannot wrap around before this check.
        if (v > 0xffffffffu) return HpackError::integer_too_large;
        if ((byte & 0x80) == 0) {
            value = static_cast<std::uint32_t>(v);
            return HpackError::none;
        }
    }
    return HpackError::integer_too_large;
}

void encode_integer(std::string& out, std::uint8_t first_byte, int prefix_bits, std::uint64_t value) {
    const std::uint64_t prefix_max = (1u << prefix_bits) - 1;
    if (value < prefix_max) {
        out.push_back(static_cast<char>(first_byte | value));
        return;
    }
    out.push_back(static_cast<char>(first_byte | prefix_max));
    // Encoding 1337 with 5 prefix bits writes the full prefix first. The remaining 1306 follows as
    // 0x9a (low 7 bits are 26, continuation bit set) and then 0x0a.
    value -= prefix_max;
    while (value >= 0x80) {
        out.push_back(static_cast<char>(0x80 | (value & 0x7f)));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

HpackError decode_string(Bytes in, std::size_t& pos, std::string& scratch, std::string_view& text) {
    if (pos >= in.size()) return HpackError::truncated;
    // The Huffman flag must be read here, before decode_integer moves pos past this byte.
    const bool huffman = (in[pos] & 0x80) != 0;
    std::uint32_t length = 0;
    if (HpackError e = decode_integer(in, pos, 7, length); e != HpackError::none) return e;
    // The check uses subtraction so that a huge length cannot overflow pos + length.
    if (length > in.size() - pos) return HpackError::truncated;
    const Bytes raw = in.subspan(pos, length);
    pos += length;
    if (!huffman) {
        text = {reinterpret_cast<const char*>(raw.data()), raw.size()};
        return HpackError::none;
    }
    scratch.clear();
    if (!huffman_decode(raw, scratch)) return HpackError::bad_huffman;
    text = scratch;
    return HpackError::none;
}

void encode_string(std::string& out, std::string_view text) {
    const std::size_t coded = huffman_encoded_size(text);
    // When the two sizes are equal, Huffman is chosen.
    if (coded <= text.size()) {
        encode_integer(out, 0x80, 7, coded);
        huffman_encode(out, text);
    } else {
        encode_integer(out, 0x00, 7, text.size());
        out.append(text);
    }
}

}  // namespace plivand::http::h2
