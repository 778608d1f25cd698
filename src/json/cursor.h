#pragma once
// The byte cursor of the strict JSON reader, and the failure it records.
//
// Promises:
// - A Cursor walks forward over a body that the caller keeps alive; it never copies it.
// - Offsets are byte offsets from the start of the body (line and column are computed from it).
// - The reader's functions return bool: false means that a failure has been recorded in the
//   cursor, and the caller returns false at once, so the first failure found is the one kept.
//   The fail_* helpers record and return false, for `return c.fail_...(...)`.
// - Everything here is pure and allocation-light; any thread may use its own Cursor.
#include <cstddef>
#include <string>
#include <string_view>

namespace plivand::json {

// The first failure found: the decode message and the offset p that the position is computed from.
struct Failure {
    std::string message;
    std::size_t offset = 0;
};

struct LineColumn {
    std::size_t line;    // 1 + line feeds before the start of the offset's line
    std::size_t column;  // bytes from the start of that line (0 at the start of a line)
};

// The line and column of an offset (which may equal body.size()).
LineColumn line_column(std::string_view body, std::size_t offset);

// "<message> at line <L> column <C>".
std::string failure_text(std::string_view body, const Failure& failure);

// JSON whitespace: space, tab, line feed and carriage return, nothing else.
constexpr bool is_whitespace(unsigned char b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

constexpr bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

class Cursor {
public:
    explicit Cursor(std::string_view body) : body_(body) {}

    std::string_view body() const { return body_; }
    std::size_t offset() const { return pos_; }
    bool at_end() const { return pos_ >= body_.size(); }
    // The byte under the cursor. Precondition: !at_end().
    unsigned char peek() const { return static_cast<unsigned char>(body_[pos_]); }
    bool peek_is(char c) const { return pos_ < body_.size() && body_[pos_] == c; }
    void advance(std::size_t n = 1) { pos_ += n; }

    void skip_whitespace() {
        while (pos_ < body_.size() && is_whitespace(static_cast<unsigned char>(body_[pos_]))) ++pos_;
    }

    // The byte under the cursor cannot stand there: p is just past it. Precondition: !at_end().
    bool fail_past_byte(std::string_view message) { return fail_at(message, pos_ + 1); }
    // The failure is found where the cursor stands (past a value, past a closing bracket, ...).
    bool fail_here(std::string_view message) { return fail_at(message, pos_); }
    // The body ends too early: p is the body's length.
    bool fail_eof(std::string_view message) { return fail_at(message, body_.size()); }

    // A failure at another offset (not beyond the body).
    bool fail_at(std::string_view message, std::size_t offset) {
        failure_.message.assign(message);
        failure_.offset = offset < body_.size() ? offset : body_.size();
        return false;
    }

    const Failure& failure() const { return failure_; }

private:
    std::string_view body_;
    std::size_t pos_ = 0;
    Failure failure_;
};

// The fixed syntax messages clients see.
namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
}  // namespace msg

}  // namespace plivand::json
