/*
 * Decodes the start request body into StartParams: read_body skips whitespace, hands a '{' to
 * read_object or a '[' to read_array, and then lets only whitespace follow. All readers share one
 * Cursor and return false right after a failure is recorded, so the first failure is the one kept.
 * decode_start_params turns that failure into an invalid_input Error with its line and column
 * text. Path and arg values go through read_text_value, which demands a string, while other
 * members go through json::skip_value.
 */
#include "json/start_params.h"

#include "json/cursor.h"
#include "json/strings.h"
#include "json/values.h"

namespace plivand {

namespace {

using json::Cursor;
namespace msg = json::msg;

// The expected-type descriptions handed to fail_wrong_type when a value has the wrong kind.
constexpr std::string_view expected_text = "a string";
constexpr std::string_view expected_record = "struct StartParams";

// A member value or an array element: a string is due under the cursor (whitespace before it
// is skipped here).
bool read_text_value(Cursor& c, std::string& out) {
    c.skip_whitespace();
    if (c.at_end()) return c.fail_eof(msg::eof_value);
    if (c.peek() != '"') return json::fail_wrong_type(c, expected_text);
    c.advance();
    return json::read_string(c, out);
}

// The object form; the cursor stands on '{'.
bool read_object(Cursor& c, StartParams& out) {
    c.advance();
    // Record which members were seen, so a repeat is refused and an absent one is reported after
    // the closing brace.
    bool have_path = false, have_arg = false;
    std::string name;
    for (bool first = true;; first = false) {
        c.skip_whitespace();
        if (c.at_end()) return c.fail_eof(msg::eof_object);
        if (c.peek() == '}') break;
        // From the second pass on, a comma must come first, and a '}' right after that comma is a
        // trailing comma rather than the end of the object.
        if (!first) {
            if (c.peek() != ',') return c.fail_past_byte(msg::expected_object_comma_or_end);
            c.advance();
            c.skip_whitespace();
            if (c.at_end()) return c.fail_eof(msg::eof_value);
            if (c.peek() == '}') return c.fail_past_byte(msg::trailing_comma);
        }
        if (c.peek() != '"') return c.fail_past_byte(msg::key_must_be_string);
        c.advance();
        if (!json::read_string(c, name)) return false;
        // A repeated member is refused as soon as its name has been read, positioned past the
        // whitespace that follows the name.
        c.skip_whitespace();
        // Stays null for any other name, so that value is skipped rather than stored.
        std::string* target = nullptr;
        if (name == "path") {
            // For {"path":"a","path" :"b"} the failure is positioned at the ':' that follows the
            // whitespace, not at the repeated name.
            if (have_path) return c.fail_here("duplicate field `path`");
            have_path = true;
            target = &out.path;
        } else if (name == "arg") {
            if (have_arg) return c.fail_here("duplicate field `arg`");
            have_arg = true;
            target = &out.arg;
        }
        if (c.at_end()) return c.fail_eof(msg::eof_object);
        if (c.peek() != ':') return c.fail_past_byte(msg::expected_colon);
        c.advance();
        if (target) {
            if (!read_text_value(c, *target)) return false;
        } else {
            if (!json::skip_value(c)) return false;
        }
    }
    c.advance();  // the closing brace: missing members are reported just past it
    if (!have_path) return c.fail_here("missing field `path`");
    if (!have_arg) return c.fail_here("missing field `arg`");
    return true;
}

// The array form; the cursor stands on '['.
bool read_array(Cursor& c, StartParams& out) {
    c.advance();
    std::string* const fields[] = {&out.path, &out.arg};
    for (int index = 0; index < 2; ++index) {
        c.skip_whitespace();
        if (c.at_end()) return c.fail_eof(msg::eof_list);
        // For [] the cursor moves to offset 2, and the failure reads invalid length 0 at column 2.
        if (c.peek() == ']') {
            c.advance();  // too few elements are reported just past the closing bracket
            return c.fail_here(index == 0 ? "invalid length 0, expected struct StartParams with 2 elements"
                                          : "invalid length 1, expected struct StartParams with 2 elements");
        }
        if (index > 0) {
            if (c.peek() != ',') return c.fail_past_byte(msg::expected_list_comma_or_end);
            c.advance();
            c.skip_whitespace();
            if (c.at_end()) return c.fail_eof(msg::eof_value);
            if (c.peek() == ']') return c.fail_past_byte(msg::trailing_comma);
        }
        if (!read_text_value(c, *fields[index])) return false;
    }
    // Two elements read: only the closing bracket may follow.
    c.skip_whitespace();
    if (c.at_end()) return c.fail_eof(msg::eof_list);
    // After two elements a comma is never accepted: ["a","b",] is a trailing comma, ["a","b",1]
    // fails just past the 1, and a body ending after the comma fails at its length.
    if (c.peek() == ',') {
        c.advance();
        c.skip_whitespace();
        if (c.peek_is(']')) return c.fail_past_byte(msg::trailing_comma);
        return c.at_end() ? c.fail_eof(msg::trailing_characters) : c.fail_past_byte(msg::trailing_characters);
    }
    if (c.peek() != ']') return c.fail_past_byte(msg::trailing_characters);
    c.advance();
    return true;
}

bool read_body(Cursor& c, StartParams& out) {
    c.skip_whitespace();
    if (c.at_end()) return c.fail_eof(msg::eof_value);
    if (c.peek() == '{') {
        if (!read_object(c, out)) return false;
    } else if (c.peek() == '[') {
        if (!read_array(c, out)) return false;
    } else {
        // Any other first byte, such as a quote or a digit, is a value of the wrong type for the
        // record.
        return json::fail_wrong_type(c, expected_record);
    }
    c.skip_whitespace();
    if (!c.at_end()) return c.fail_past_byte(msg::trailing_characters);
    return true;
}

}  // namespace

Result<StartParams> decode_start_params(std::string_view body) {
    Cursor cursor(body);
    StartParams params;
    if (!read_body(cursor, params))
        return Error{ErrorKind::invalid_input, json::failure_text(body, cursor.failure())};
    return params;
}

}  // namespace plivand
