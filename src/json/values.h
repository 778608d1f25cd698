#pragma once
// Whole JSON values for the strict reader: skipping a value of any kind and depth, and
// describing a value of the wrong type ("invalid type: ...").
//
// Every function starts with the cursor on the value's first byte (whitespace already skipped,
// body not at its end) and records the first failure found, with its message and
// position.
#include <string_view>

#include "json/cursor.h"

namespace plivand::json {

// true, false or null, the cursor on its first letter: a body that ends inside the word gives
// "EOF while parsing a value" (at the body's length), a wrong letter "expected ident" (just
// past it).
[[nodiscard]] bool read_ident(Cursor& c, std::string_view word);

// Skips one well-formed value, leaving the cursor just past it. Arrays and objects may nest to
// any depth: the open containers are kept on an explicit stack of one byte each, never on the
// C++ stack. Strings are checked for escapes and control characters only, numbers for their
// grammar only. Syntax failures follow the place in the grammar where the reader stands:
// - a value is due: "EOF while parsing a value" / "expected value";
// - after '[' or an element: "EOF while parsing a list" / "expected `,` or `]`";
// - after '{' or a member: "EOF while parsing an object" / "expected `,` or `}`";
// - after a comma: "EOF while parsing a value", "trailing comma" before the container's own
//   closing bracket or brace, "key must be a string" in an object before anything else but a
//   quote, and in an array what a due value gives;
// - after a member name: "EOF while parsing an object" / "expected `:`".
[[nodiscard]] bool skip_value(Cursor& c);

// The value under the cursor is not what was expected. Reads it far enough to describe it and
// records "invalid type: <found>, expected <expected>", positioned just past a scalar value and
// at the opening bracket or brace of an array or object; or, when the value is malformed
// (or a byte that cannot begin a value stands there: "expected value"), the failure found
// while reading it. Always returns false.
//
// Found descriptions: "null", "boolean `true`", "boolean `false`", the number's description
// (numbers.h), "string \"...\"" (see describe_string), "sequence", "map".
[[nodiscard]] bool fail_wrong_type(Cursor& c, std::string_view expected);

// "string " and the text between double quotes, with a backslash before each double quote
// and each backslash, as clients expect. Other characters are shown as a debug
// format shows them where that is simple: tab, carriage return, line feed and NUL as \t \r \n
// \0, the other C0 controls and DEL as \u{1f}-style escapes (lowercase hex, no padding), and
// every other character (all non-ASCII included) as it is.
std::string describe_string(std::string_view text);

}  // namespace plivand::json
