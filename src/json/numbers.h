#pragma once
// JSON numbers for the strict reader: the grammar check, the conversion that the "invalid type"
// descriptions need, and their text.
//
// Grammar failures (both functions; the cursor stands on '-' or a digit):
// - the body ends where a digit is due (after "-", "1." or "1e"/"1e+"): "EOF while parsing a
//   value", at the body's length;
// - any other byte where a digit is due, or a digit right after a leading zero: "invalid
//   number", just past that byte.
// On success the cursor stands just past the number's last byte.
#include <cstdint>
#include <string>

#include "json/cursor.h"

namespace plivand::json {

struct Number {
    enum class Kind { unsigned_integer, signed_integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t unsigned_value = 0;  // Kind::unsigned_integer
    std::int64_t signed_value = 0;     // Kind::signed_integer (always negative)
    double floating_value = 0;         // Kind::floating
};

// Checks the grammar only (a skipped value is never converted, so 1e999 is fine there).
[[nodiscard]] bool skip_number(Cursor& c);

// Checks the grammar and converts:
// - no fraction and no exponent, not negative, fits 64 bits unsigned: unsigned_integer;
// - no fraction and no exponent, negative, fits 64 bits signed: signed_integer. "-0" is not a
//   negative integer: it becomes the floating point -0.0;
// - anything else: floating, correctly rounded; magnitudes below the smallest subnormal become
//   zero, and one too large for a double fails with "number out of range", just past the
//   number; when a nonzero number has a positive exponent beyond 2147483647, the reader knows
//   at the exponent digit that passes that bound, and the failure is positioned just past it.
[[nodiscard]] bool read_number(Cursor& c, Number& out);

// The shortest decimal digits that read back as the same double, always in plain positional
// notation (never an exponent: 1e300 prints as a 1 and 300 zeros, 1e-7 as 0.0000001), with
// ".0" added when no decimal point appears: 1.5 -> "1.5", 100 -> "100.0", -0.0 -> "-0.0".
// Precondition: value is finite.
std::string format_double(double value);

// "integer `5`", "integer `-3`", "floating point `1.5`".
std::string describe_number(const Number& number);

}  // namespace plivand::json
