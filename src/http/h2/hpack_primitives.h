#pragma once
// HPACK's primitive representations (RFC 7541 section 5): prefixed integers and string
// literals, raw or Huffman-coded. Pure functions; a failure is one of the decoding errors
// that HTTP/2 turns into a COMPRESSION_ERROR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/h2/frame.h"

namespace plivand::http::h2 {

enum class HpackError {
    none,
    truncated,                   // the block ends inside a representation
    integer_too_large,           // beyond 32 bits, or too many continuation bytes
    bad_huffman,                 // EOS, or padding that is too long or not all ones
    bad_index,                   // index 0, or beyond the static and dynamic tables
    table_size_too_large,        // a size update above the limit the settings allow
    misplaced_table_size_update, // a size update after the first field of a block
};

// Reads an integer whose first byte carries `prefix_bits` bits of it (RFC 7541 section 5.1),
// starting at in[pos]; advances pos past it.
HpackError decode_integer(Bytes in, std::size_t& pos, int prefix_bits, std::uint32_t& value);

// Appends the integer; `first_byte` holds the representation's pattern bits above the prefix.
void encode_integer(std::string& out, std::uint8_t first_byte, int prefix_bits, std::uint64_t value);

// Reads a string literal (RFC 7541 section 5.2). A raw string is returned as a view into
// `in`; a Huffman-coded one is decoded into `scratch` (cleared first) and viewed there.
HpackError decode_string(Bytes in, std::size_t& pos, std::string& scratch, std::string_view& text);

// Appends a string literal, Huffman-coded unless that is longer.
void encode_string(std::string& out, std::string_view text);

}  // namespace plivand::http::h2
