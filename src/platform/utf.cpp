/*
 * Converts between UTF-8 and UTF-16, and checks or repairs UTF-8. decode_one is the shared step.
 * It reads one sequence, using narrowed second-byte ranges to refuse overlong forms, surrogates
 * and values past U+10FFFF, and it reports how many bytes to drop. utf8_to_utf16, is_valid_utf8
 * and repair_utf8 each loop over it. append_utf8 is the reverse encoder, used for surrogate-joined
 * values and for the replacement character. trim_trailing_space stands apart from the rest.
 */
#include "platform/utf.h"

#include <cstdint>

namespace plivand {

namespace {

constexpr char32_t replacement = 0xFFFD;

struct Decoded {
    char32_t code_point;  // replacement when invalid
    std::size_t length;   // bytes taken: the sequence, or its longest valid-looking start
    bool valid;
};

// Decodes one UTF-8 sequence at the start of text (which is not empty). An invalid sequence
// takes as many bytes as form a valid prefix of some sequence, at least one, so a decoder that
// replaces each such run with U+FFFD agrees with common practice.
Decoded decode_one(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need;
    char32_t value;
    // Only the second byte gets a narrowed range; the later continuation bytes take 0x80 to 0xBF.
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        // E0 needs a second byte from A0, which refuses overlong three-byte forms below U+0800. ED
        // stops at 9F, which refuses U+D800 to U+DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        // F0 needs 90 or more, which refuses forms below U+10000. F4 stops at 8F, which caps the
        // value at U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, F5 to FF and a lone continuation byte each take exactly one byte.
        return {replacement, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // If the text ends early, the bytes seen so far count as one invalid run, so a trailing E2
        // 82 becomes a single U+FFFD.
        if (i >= text.size()) return {replacement, i, false};
        const std::uint8_t b = byte(i);
        const std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        // For E2 41 the run is one byte long, so 41 is decoded next, as 'A'.
        if (b < lo || b > hi) return {replacement, i, false};
        // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, need + 1, true};
}

// The input must be at most U+10FFFF and not a surrogate. Callers pass decoded values, joined
// surrogate pairs or the replacement character.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes: four bytes give two units, and shorter
    // sequences give one.
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        text.remove_prefix(d.length);
        // The replacement is below 0x10000, so each invalid run becomes one unit.
        if (d.code_point < 0x10000) {
            out += static_cast<char16_t>(d.code_point);
        } else {
            // For U+1F600, v is 0xF600, giving the pair D83D DE00.
            const char32_t v = d.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 | (v >> 10));
            out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
        }
    }
    return out;
}

Result<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return Error{ErrorKind::invalid_input, "unpaired surrogate"};
            // This is the inverse: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            // A low surrogate with no high surrogate before it fails the same way.
            return Error{ErrorKind::invalid_input, "unpaired surrogate"};
        }
        append_utf8(out, c);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        // ASCII runs are the common case for log lines.
        if (static_cast<std::uint8_t>(text[0]) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        const Decoded d = decode_one(text);
        if (!d.valid) return false;
        text.remove_prefix(d.length);
    }
    return true;
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        if (d.valid)
            out.append(text.data(), d.length);
        else
            append_utf8(out, replacement);
        text.remove_prefix(d.length);
    }
    return out;
}

std::string trim_trailing_space(std::string text) {
    while (!text.empty()) {
        const char c = text.back();
        // These are the C-locale white-space characters; other spaces, such as U+00A0, stay.
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') break;
        text.pop_back();
    }
    return text;
}

}  // namespace plivand
