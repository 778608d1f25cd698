#pragma once
// JSON strings (RFC 8259) for the strict reader: decoding with every check, or skipping with
// only the checks that a skipped value needs.
//
// Both functions start with the cursor just past the opening quote and, on success, leave it
// just past the closing quote. Failures (message and position):
// - the body ends inside the string or inside an escape: "EOF while parsing a string", at the
//   body's length;
// - a raw byte 0x00-0x1F: the control-character message, just past that byte;
// - a backslash followed by anything but " \ / b f n r t u, or \u followed by a byte that is
//   not a hex digit: "invalid escape", just past the offending byte.
// read_string also checks what member names and the path and arg values need:
// - a \u escape of a trailing surrogate (DC00-DFFF) alone, or a leading surrogate (D800-DBFF)
//   followed by a \u escape that is not a trailing surrogate: "lone leading surrogate in hex
//   escape", just past the last hex digit read;
// - a leading surrogate not followed by a backslash and a 'u': "unexpected end of hex escape",
//   just past the byte that is neither;
// - decoded bytes that are not valid UTF-8: "invalid unicode code point", just past the closing
//   quote (the text is checked once it is complete, so any failure inside comes first).
// skip_string examines neither surrogates nor UTF-8.
#include <string>

#include "json/cursor.h"

namespace plivand::json {

// Decodes into out (which it clears first).
[[nodiscard]] bool read_string(Cursor& c, std::string& out);

[[nodiscard]] bool skip_string(Cursor& c);

}  // namespace plivand::json
