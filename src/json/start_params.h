#pragma once
// Decoding the body of the `start` request into StartParams (Parts 2.3 and 2.5).
//
// Promises:
// - decode_start_params is a pure function of the bytes: any thread may call it, it keeps no
//   state, and it reads the body straight from the caller's buffer.
// - The body is one JSON value with optional whitespace (space, tab, line feed, carriage
//   return) around it: an object with the members "path" and "arg" in any order (other
//   members are skipped, whatever their value and depth), or an array of exactly two strings
//   (path, then arg).
// - On failure the Error has kind invalid_input and the text "<message> at line <L> column
//   <C>" with the service's fixed messages and positions, e.g. "missing field `arg` at line 1 column
//   12". The caller (the start route) adds "Request body deserialize error: " itself.
// - Time is linear in the body's size; nesting of any depth inside a skipped member costs one
//   byte of heap per level and no C++ stack.
//
// Choices the wire format leaves open, and made here:
// - "floating point" descriptions print the shortest digits that read back as the same double
//   in plain positional notation, never with an exponent, and with ".0" when no decimal point
//   appears: 1e300 shows as "1" and 300 zeros then ".0", 1e-7 as "0.0000001", 2.5E3 as
//   "2500.0". "-0" is no negative integer: it shows as "floating point `-0.0`". A number below
//   the smallest subnormal reads as zero; one beyond the largest double is "number out of
//   range", positioned just past the number, or, for a positive exponent beyond 2147483647,
//   just past the exponent digit that passes that bound (where the reader knows).
// - "string" descriptions escape tab, carriage return, line feed and NUL as \t \r \n \0, other
//   control characters and DEL as \u{..}, and show everything else as is.
// - "invalid unicode code point" is found once the text is complete, so it is positioned just
//   past the closing quote of the name or value that holds the invalid bytes.
// - A body that ends inside a number (after "-", "1." or "1e") gives "EOF while parsing a
//   value"; another byte where a digit is due gives "invalid number" just past it.
// - A body that ends inside a \u escape gives "EOF while parsing a string"; a non-hex byte
//   inside it gives "invalid escape" just past that byte, even near the end of the body.
// - In the array form, after the second element only ']' may follow: a comma and then
//   anything but ']' (the end of the body included) is "trailing characters", positioned just
//   past the byte after the comma (or at the body's length); a comma and then ']' is
//   "trailing comma"; any other byte is "trailing characters".
// - Skipped values follow the same grammar, messages and positions as the rest of the body
//   (e.g. "trailing comma" inside a skipped array), except that their strings are checked
//   only for escapes and control characters and their numbers only for their grammar.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plivand {

struct StartParams {
    std::string path;
    std::string arg;
};

Result<StartParams> decode_start_params(std::string_view body);

}  // namespace plivand
