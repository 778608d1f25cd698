#pragma once
// The Huffman code of RFC 7541 Appendix B for HPACK string literals (section 5.2). Pure; the
// decoding tables are built once, on first use, safely from any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "http/h2/frame.h"

namespace plivand::http::h2 {

// The length in bytes of `text` once Huffman-coded, padding included.
std::size_t huffman_encoded_size(std::string_view text);
void huffman_encode(std::string& out, std::string_view text);

// Appends the decoded text to `out`. False when the input holds the EOS symbol, or ends in
// padding longer than 7 bits or not made of the most significant bits of EOS (all ones):
// each a decoding error.
bool huffman_decode(Bytes coded, std::string& out);

}  // namespace plivand::http::h2
