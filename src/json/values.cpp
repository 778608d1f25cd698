/*
 * Reads whole JSON values through a Cursor. read_ident checks a literal word. skip_value walks a
 * value of any depth without recursion. describe_string renders text for messages, and
 * fail_wrong_type reads a value far enough to name it in an "invalid type" failure. skip_value and
 * fail_wrong_type dispatch the same way on the first byte: n, t or f for the literals, a quote, a
 * bracket, a brace, or a minus or digit for a number. They consume an opening quote before calling
 * into the string reader. Each failure has already been recorded on the cursor when false comes
 * back, so callers only pass the false on.
 */
#include "json/values.h"

#include <string>

#include "json/numbers.h"
#include "json/strings.h"

namespace plivand::json {

bool read_ident(Cursor& c, std::string_view word) {
    c.advance();  // the first letter chose the word
    // The scan starts at index 1 because the advance above passed word[0]. For "null" over "nulx",
    // u and l match and x gives expected_ident just past it. Over "nu" at the end of the body, the
    // third check finds the end and gives eof_value.
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (c.at_end()) return c.fail_eof(msg::eof_value);
        if (c.peek() != static_cast<unsigned char>(word[i])) return c.fail_past_byte(msg::expected_ident);
        c.advance();
    }
    return true;
}

namespace {

// After '{' and whitespace, or after a comma and whitespace, in a skipped object: a member name
// and its colon. The cursor stands on the byte where the name is due (not at the end).
bool skip_member_name(Cursor& c) {
    if (c.peek() != '"') return c.fail_past_byte(msg::key_must_be_string);
    // The quote is consumed here because skip_string starts inside the string.
    c.advance();
    if (!skip_string(c)) return false;
    c.skip_whitespace();
    if (c.at_end()) return c.fail_eof(msg::eof_object);
    if (c.peek() != ':') return c.fail_past_byte(msg::expected_colon);
    c.advance();
    return true;
}

}  // namespace

bool skip_value(Cursor& c) {
    std::string open;  // the stack of open containers, '[' or '{', innermost last
    // Each pass reads one value and then unwinds the containers it finished. The loop leaves only
    // through a return.
    for (;;) {
        // A value is due.
        c.skip_whitespace();
        if (c.at_end()) return c.fail_eof(msg::eof_value);
        switch (c.peek()) {
            case 'n':
                if (!read_ident(c, "null")) return false;
                break;
            case 't':
                if (!read_ident(c, "true")) return false;
                break;
            case 'f':
                if (!read_ident(c, "false")) return false;
                break;
            case '"':
                c.advance();
                if (!skip_string(c)) return false;
                break;
            case '[':
                c.advance();
                c.skip_whitespace();
                if (c.at_end()) return c.fail_eof(msg::eof_list);
                // An empty list is a complete value, so nothing is pushed and control falls to the
                // closing loop.
                if (c.peek() == ']') {
                    c.advance();
                    break;
                }
                // The continue skips the closing loop, so the next pass reads the first element.
                open += '[';
                continue;  // its first element is due
            case '{':
                c.advance();
                c.skip_whitespace();
                if (c.at_end()) return c.fail_eof(msg::eof_object);
                if (c.peek() == '}') {
                    c.advance();
                    break;
                }
                // The first member name is read before the push, so the next pass reads that
                // member's value.
                if (!skip_member_name(c)) return false;
                open += '{';
                continue;  // its first member's value is due
            default:
                if (c.peek() == '-' || is_digit(c.peek())) {
                    if (!skip_number(c)) return false;
                    break;
                }
                return c.fail_past_byte(msg::expected_value);
        }
        // A value has ended: close containers until one wants another element or member.
        for (;;) {
            // An empty stack after a value means the outermost value is done. The cursor stays
            // just past it, and any trailing bytes are left alone.
            if (open.empty()) return true;
            const bool list = open.back() == '[';
            c.skip_whitespace();
            if (c.at_end()) return c.fail_eof(list ? msg::eof_list : msg::eof_object);
            const unsigned char b = c.peek();
            // For "[[1]]", after 1 the first ']' pops the inner list and continues, and the second
            // pops the outer. The stack is then empty, so the function returns true.
            if (b == (list ? ']' : '}')) {
                c.advance();
                open.pop_back();
                continue;
            }
            if (b != ',')
                return c.fail_past_byte(list ? msg::expected_list_comma_or_end : msg::expected_object_comma_or_end);
            c.advance();
            c.skip_whitespace();
            if (c.at_end()) return c.fail_eof(msg::eof_value);
            // "[1,]" fails here with trailing_comma. In a list, a '}' after a comma is not caught
            // here: it reaches the next pass and gives expected_value. In an object, a ']' goes to
            // skip_member_name and gives key_must_be_string.
            if (c.peek() == (list ? ']' : '}')) return c.fail_past_byte(msg::trailing_comma);
            if (!list && !skip_member_name(c)) return false;
            break;  // the next element or member value is due
        }
    }
}

std::string describe_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "string \"";
    // This reserves room for the text plus the eight-byte prefix and the closing quote. Escapes
    // may still make the string grow.
    out.reserve(text.size() + 10);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            default:
                if (b < 0x20 || b == 0x7F) {
                    out += "\\u{";
                    if (b >= 0x10) out += hex[b >> 4];
                    out += hex[b & 0xF];
                    out += '}';
                } else {
                    // Bytes from 0x80 up are copied unchanged, whether or not they form valid
                    // UTF-8.
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

bool fail_wrong_type(Cursor& c, std::string_view expected) {
    std::string found;
    // There is no end check here, so the cursor must stand on a byte.
    switch (c.peek()) {
        case 'n':
            if (!read_ident(c, "null")) return false;
            found = "null";
            break;
        case 't':
            if (!read_ident(c, "true")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            if (!read_ident(c, "false")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            c.advance();
            std::string text;
            // The string is read into text, not just skipped, so that describe_string can quote
            // its content.
            if (!read_string(c, text)) return false;
            found = describe_string(text);
            break;
        }
        case '[':
            // The contents of an array or object are not read or checked. The failure is
            // positioned at the opening bracket or brace.
            found = "sequence";  // positioned at the bracket: the cursor does not move
            break;
        case '{':
            found = "map";
            break;
        default:
            if (c.peek() == '-' || is_digit(c.peek())) {
                Number number;
                if (!read_number(c, number)) return false;
                found = describe_number(number);
                break;
            }
            // A byte that cannot start a value gives expected_value, not an invalid-type message.
            return c.fail_past_byte(msg::expected_value);
    }
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    // The failure is recorded where the cursor now stands: just past a scalar, or on the bracket
    // or brace of a container.
    return c.fail_here(message);
}

}  // namespace plivand::json
