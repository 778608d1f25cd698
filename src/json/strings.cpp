/*
 * Decodes or skips the body of a JSON string with a Cursor. Both loops call skip_plain_run to jump
 * over bytes that special_table leaves unmarked, then act on the byte that stopped it: a quote
 * ends the string, a backslash goes to read_escape, and anything else is a control byte and fails.
 * read_string copies each run into out, lets read_escape append decoded bytes and pair surrogates,
 * and checks the whole text as UTF-8 once the closing quote is passed. skip_string passes a null
 * output and no validation, so only escape letters and hex digits are checked.
 */
#include "json/strings.h"

#include <array>
#include <cstdint>

#include "platform/utf.h"

namespace plivand::json {

namespace {

// Bytes that end a plain run inside a string: the quote, the backslash and the control bytes.
constexpr std::array<bool, 256> special_table = [] {
    // Starts all false, so bytes from 0x80 up stay unmarked and multi-byte UTF-8 passes through
    // runs unexamined.
    std::array<bool, 256> table{};
    for (int b = 0; b < 0x20; ++b) table[b] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// Moves the cursor over bytes that need no attention and returns how many it passed.
std::size_t skip_plain_run(Cursor& c) {
    const std::string_view body = c.body();
    const auto* data = reinterpret_cast<const unsigned char*>(body.data());
    std::size_t i = c.offset();
    const std::size_t size = body.size();
    // Unrolled by four: long strings (a 10 MB member) are the case that matters.
    while (i + 4 <= size && !special_table[data[i]] && !special_table[data[i + 1]] &&
           !special_table[data[i + 2]] && !special_table[data[i + 3]])
        i += 4;
    while (i < size && !special_table[data[i]]) ++i;
    const std::size_t passed = i - c.offset();
    c.advance(passed);
    return passed;
}

int hex_value(unsigned char b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
}

// Reads the four hex digits after "\u", one byte at a time.
bool read_hex4(Cursor& c, std::uint32_t& out) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (c.at_end()) return c.fail_eof(msg::eof_string);
        const int digit = hex_value(c.peek());
        if (digit < 0) return c.fail_past_byte(msg::invalid_escape);
        c.advance();
        // Each digit shifts in four bits: 00e9 gives 0xE9.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    out = value;
    return true;
}

// Encodes a code point of up to 0x10FFFF; e.g. 0xE9 becomes 0xC3 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The escape after a backslash (the cursor stands on the byte after it). Appends the decoded
// bytes to out when out is not null; with validate, surrogates must pair.
bool read_escape(Cursor& c, std::string* out, bool validate) {
    if (c.at_end()) return c.fail_eof(msg::eof_string);
    const unsigned char e = c.peek();
    char simple;
    switch (e) {
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        case '/': simple = '/'; break;
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': {
            c.advance();
            std::uint32_t unit;
            if (!read_hex4(c, unit)) return false;
            if (!validate) return true;  // skipped strings: the digits are all that is checked
            // A trailing surrogate with no leading one before it fails just past its last hex
            // digit.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return c.fail_here(msg::lone_leading_surrogate);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (c.at_end()) return c.fail_eof(msg::eof_string);
                if (c.peek() != '\\') return c.fail_past_byte(msg::unexpected_end_of_hex_escape);
                c.advance();
                if (c.at_end()) return c.fail_eof(msg::eof_string);
                if (c.peek() != 'u') return c.fail_past_byte(msg::unexpected_end_of_hex_escape);
                c.advance();
                std::uint32_t low;
                if (!read_hex4(c, low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return c.fail_here(msg::lone_leading_surrogate);
                // Combines the pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, which
                // append_utf8 writes as four bytes.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out) append_utf8(*out, unit);
            return true;
        }
        default:
            return c.fail_past_byte(msg::invalid_escape);
    }
    c.advance();
    if (out) *out += simple;
    return true;
}

}  // namespace

bool read_string(Cursor& c, std::string& out) {
    // Clearing lets callers reuse one buffer, as read_object does for member names.
    out.clear();
    for (;;) {
        const std::size_t start = c.offset();
        const std::size_t run = skip_plain_run(c);
        out.append(c.body().data() + start, run);
        if (c.at_end()) return c.fail_eof(msg::eof_string);
        const unsigned char b = c.peek();
        if (b == '"') {
            c.advance();
            if (!is_valid_utf8(out)) return c.fail_here(msg::invalid_code_point);
            return true;
        }
        // The run stops only on a quote, a backslash or a byte below 0x20, so anything reaching
        // here is a raw control byte.
        if (b != '\\') return c.fail_past_byte(msg::control_character);
        c.advance();
        if (!read_escape(c, &out, true)) return false;
    }
}

bool skip_string(Cursor& c) {
    for (;;) {
        skip_plain_run(c);
        if (c.at_end()) return c.fail_eof(msg::eof_string);
        const unsigned char b = c.peek();
        if (b == '"') {
            c.advance();
            return true;
        }
        if (b != '\\') return c.fail_past_byte(msg::control_character);
        c.advance();
        // Passing no output means nothing is stored for a skipped string.
        if (!read_escape(c, nullptr, false)) return false;
    }
}

}  // namespace plivand::json
