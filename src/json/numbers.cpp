#include "json/numbers.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace plivand::json {

namespace {

struct NumberText {
    std::string_view text;         // the whole number, sign included
    std::string_view int_digits;   // the digits before any fraction or exponent
    std::string_view frac_digits;  // the digits after '.', if any
    std::string_view exp_digits;   // the digits of the exponent, if any
    bool negative = false;
    bool exp_negative = false;
    bool integer() const { return frac_digits.empty() && exp_digits.empty(); }
};

std::size_t skip_digits(Cursor& c) {
    const std::size_t start = c.offset();
    while (!c.at_end() && is_digit(c.peek())) c.advance();
    return c.offset() - start;
}

// A digit is due under the cursor.
bool expect_digit(Cursor& c) {
    if (c.at_end()) return c.fail_eof(msg::eof_value);
    if (!is_digit(c.peek())) return c.fail_past_byte(msg::invalid_number);
    return true;
}

bool scan(Cursor& c, NumberText& out) {
    const char* base = c.body().data();
    const std::size_t start = c.offset();
    if (c.peek() == '-') {
        out.negative = true;
        c.advance();
    }
    if (!expect_digit(c)) return false;
    const std::size_t int_start = c.offset();
    if (c.peek() == '0') {
        c.advance();
        if (!c.at_end() && is_digit(c.peek())) return c.fail_past_byte(msg::invalid_number);
    } else {
        skip_digits(c);
    }
    out.int_digits = {base + int_start, c.offset() - int_start};
    if (c.peek_is('.')) {
        c.advance();
        if (!expect_digit(c)) return false;
        const std::size_t frac_start = c.offset();
        out.frac_digits = {base + frac_start, skip_digits(c)};
    }
    if (c.peek_is('e') || c.peek_is('E')) {
        c.advance();
        if (c.peek_is('+') || c.peek_is('-')) {
            out.exp_negative = c.peek() == '-';
            c.advance();
        }
        if (!expect_digit(c)) return false;
        const std::size_t exp_start = c.offset();
        out.exp_digits = {base + exp_start, skip_digits(c)};
    }
    out.text = {base + start, c.offset() - start};
    return true;
}

// Parses plain decimal digits; false when they do not fit.
bool parse_u64(std::string_view digits, std::uint64_t& out) {
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

bool is_zero(const NumberText& n) {
    return n.int_digits.find_first_not_of('0') == std::string_view::npos &&
           n.frac_digits.find_first_not_of('0') == std::string_view::npos;
}

// Whether a nonzero number's magnitude is at least 1: the decimal exponent of its first
// significant digit is not negative. Only asked when a conversion fell out of range, to tell
// overflow from underflow.
bool magnitude_at_least_one(const NumberText& n) {
    long long lead;  // decimal exponent of the first nonzero digit, before the exponent part
    const std::size_t int_nonzero = n.int_digits.find_first_not_of('0');
    if (int_nonzero != std::string_view::npos) {
        lead = static_cast<long long>(n.int_digits.size() - int_nonzero) - 1;
    } else {
        const std::size_t frac_nonzero = n.frac_digits.find_first_not_of('0');
        if (frac_nonzero == std::string_view::npos) return false;  // zero
        lead = -static_cast<long long>(frac_nonzero) - 1;
    }
    long long exponent = 0;  // saturates: far beyond any double either way
    for (const char d : n.exp_digits) {
        if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (d - '0');
    }
    if (n.exp_negative) exponent = -exponent;
    return lead + exponent >= 0;
}

}  // namespace

bool skip_number(Cursor& c) {
    NumberText text;
    return scan(c, text);
}

bool read_number(Cursor& c, Number& out) {
    NumberText n;
    if (!scan(c, n)) return false;
    if (n.integer()) {
        std::uint64_t magnitude;
        if (parse_u64(n.int_digits, magnitude)) {
            constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;  // of INT64_MIN
            if (!n.negative) {
                out.kind = Number::Kind::unsigned_integer;
                out.unsigned_value = magnitude;
                return true;
            }
            if (magnitude != 0 && magnitude <= min_magnitude) {
                out.kind = Number::Kind::signed_integer;
                out.signed_value = magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                                              : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
    }
    // A positive exponent beyond 2147483647 on a nonzero number is out of range, known as soon
    // as its digits pass that bound: positioned just past the digit that does.
    if (!n.exp_negative && n.exp_digits.size() >= 10 && !is_zero(n)) {
        std::uint64_t exponent = 0;
        for (std::size_t i = 0; i < n.exp_digits.size(); ++i) {
            exponent = exponent * 10 + static_cast<std::uint64_t>(n.exp_digits[i] - '0');
            if (exponent > 2147483647) {
                const auto offset = static_cast<std::size_t>(n.exp_digits.data() - c.body().data()) + i + 1;
                return c.fail_at(msg::number_out_of_range, offset);
            }
        }
    }
    // JSON's number grammar is a subset of what from_chars reads in its general format.
    double value = 0;
    const auto result = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (magnitude_at_least_one(n)) return c.fail_here(msg::number_out_of_range);
        value = n.negative ? -0.0 : 0.0;
    }
    out.kind = Number::Kind::floating;
    out.floating_value = value;
    return true;
}

std::string format_double(double value) {
    // The shortest round-trip digits, in scientific form: [-]d[.ddd]e(+|-)xx
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string text;
    std::size_t i = 0;
    if (sci[0] == '-') {
        text += '-';
        ++i;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    const int count = static_cast<int>(digits.size());
    if (exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    } else if (count <= exponent + 1) {
        text += digits;
        text.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        text += ".0";
    } else {
        text.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        text += '.';
        text.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return text;
}

std::string describe_number(const Number& number) {
    switch (number.kind) {
        case Number::Kind::unsigned_integer:
            return "integer `" + std::to_string(number.unsigned_value) + "`";
        case Number::Kind::signed_integer:
            return "integer `" + std::to_string(number.signed_value) + "`";
        case Number::Kind::floating:
            break;
    }
    return "floating point `" + format_double(number.floating_value) + "`";
}

}  // namespace plivand::json
