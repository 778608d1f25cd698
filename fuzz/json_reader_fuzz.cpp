// libFuzzer target for the strict StartParams reader (src/json). Build and run from the
// repository root:
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I/work/main/src fuzz/json_reader_fuzz.cpp src/json/*.cpp src/platform/utf.cpp -o /tmp/json_fuzz && mkdir -p /tmp/json_corpus && /tmp/json_fuzz -max_total_time=60 /tmp/json_corpus fuzz/corpus/json
//
// (new corpus entries go to /tmp/json_corpus, the first directory; fuzz/corpus/json is the
// seed corpus and is only read). Every finding becomes a row of tests/unit/json.
//
// Invariants checked on every input:
// - a failure's text is "<message> at line <L> column <C>", the message is one of the fixed ones,
//   and (L, C) names an offset p of the body: 0 <= p <= size, with no line feed between the
//   start of line L and p;
// - the four "EOF while parsing" messages are positioned at the body's end;
// - the first failure depends only on the bytes the reader looked at: the bytes before p (and
//   the byte at p, for failures that are found by peeking at it: numbers, duplicate names,
//   arrays and objects of the wrong type). Replacing everything after them by another suffix
//   gives the same text;
// - a success gives valid UTF-8 texts, and re-encoding the record (object form with raw UTF-8,
//   array form with \u escapes and surrogate pairs, object form with the original body as a
//   skipped member) decodes back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/start_params.h"
#include "platform/utf.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view body, const std::string& detail) {
    std::fprintf(stderr, "invariant broken: %s\n  detail: %s\n  body size: %zu\n", what, detail.c_str(), body.size());
    std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool known_message(std::string_view m) {
    static constexpr std::string_view fixed[] = {
        "EOF while parsing a list",
        "EOF while parsing an object",
        "EOF while parsing a string",
        "EOF while parsing a value",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "expected ident",
        "expected value",
        "invalid escape",
        "invalid number",
        "number out of range",
        "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string",
        "lone leading surrogate in hex escape",
        "unexpected end of hex escape",
        "trailing comma",
        "trailing characters",
        "missing field `path`",
        "missing field `arg`",
        "duplicate field `path`",
        "duplicate field `arg`",
        "invalid length 0, expected struct StartParams with 2 elements",
        "invalid length 1, expected struct StartParams with 2 elements",
    };
    for (const std::string_view f : fixed)
        if (m == f) return true;
    if (!starts_with(m, "invalid type: ")) return false;
    const bool to_text = m.ends_with(", expected a string");
    const bool to_record = m.ends_with(", expected struct StartParams");
    if (!to_text && !to_record) return false;
    const std::string_view found = m.substr(14, m.rfind(", expected ") - 14);
    return found == "null" || found == "boolean `true`" || found == "boolean `false`" || found == "sequence" ||
           found == "map" || (starts_with(found, "integer `") && found.ends_with("`")) ||
           (starts_with(found, "floating point `") && found.ends_with("`")) ||
           (starts_with(found, "string \"") && found.ends_with("\"") && to_record);
}

bool parse_decimal(std::string_view text, std::size_t& out) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

struct Parsed {
    std::string message;
    std::size_t offset;
};

// Splits "<message> at line L column C" and turns (L, C) back into the offset.
Parsed parse_error(std::string_view body, const std::string& text) {
    const std::size_t at = text.rfind(" at line ");
    if (at == std::string::npos) fail("no position", body, text);
    const std::string_view tail = std::string_view(text).substr(at + 9);
    const std::size_t col = tail.find(" column ");
    if (col == std::string_view::npos) fail("no column", body, text);
    std::size_t line = 0, column = 0;
    if (!parse_decimal(tail.substr(0, col), line) || !parse_decimal(tail.substr(col + 8), column) || line == 0)
        fail("bad position numbers", body, text);
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) {
        const std::size_t feed = body.find('\n', start);
        if (feed == std::string_view::npos) fail("line beyond the body", body, text);
        start = feed + 1;
    }
    if (column > body.size() - start) fail("column beyond the body", body, text);
    if (body.substr(start, column).find('\n') != std::string_view::npos) fail("column beyond its line", body, text);
    Parsed parsed{text.substr(0, at), start + column};
    if (!known_message(parsed.message)) fail("unknown message", body, text);
    return parsed;
}

// Whether the failure was found by looking at the byte at p (rather than only before it).
bool peeks_at_offset(const std::string& m) {
    return m == "number out of range" || starts_with(m, "duplicate field") || starts_with(m, "invalid type: integer") ||
           starts_with(m, "invalid type: floating point") || starts_with(m, "invalid type: sequence") ||
           starts_with(m, "invalid type: map");
}

void check_failure(std::string_view body, const std::string& text) {
    const Parsed e = parse_error(body, text);
    if (starts_with(e.message, "EOF while parsing")) {
        if (e.offset != body.size()) fail("EOF message before the end", body, text);
        return;
    }
    const bool peeks = peeks_at_offset(e.message);
    if (e.offset == body.size() && (peeks || e.message == "trailing characters")) return;  // decided by the end
    const std::size_t keep = e.offset + (peeks ? 1 : 0);
    static constexpr std::string_view suffixes[] = {"", "0", "\"}", "]", " \n", "\\u0041", ",", "e"};
    for (const std::string_view suffix : suffixes) {
        std::string changed(body.substr(0, keep));
        changed += suffix;
        const auto again = plivand::decode_start_params(changed);
        if (again.ok()) fail("a different suffix made it decode", body, text + " | suffix " + std::string(suffix));
        if (again.error().text != text)
            fail("a different suffix changed the failure", body, text + " | now " + again.error().text);
    }
}

std::string encode_raw(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20) {
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out + '"';
}

// Every character other than printable ASCII as \u escapes (surrogate pairs above U+FFFF).
std::string encode_escaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char16_t unit : plivand::utf8_to_utf16(text)) {
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
        }
    }
    return out + '"';
}

void expect_same(std::string_view original, const std::string& body, const plivand::StartParams& want, const char* form) {
    const auto again = plivand::decode_start_params(body);
    if (!again.ok()) fail(form, original, "re-encoded body fails: " + again.error().text);
    if (again->path != want.path || again->arg != want.arg) fail(form, original, "re-encoded body differs");
}

void check_success(std::string_view body, const plivand::StartParams& p) {
    if (!plivand::is_valid_utf8(p.path) || !plivand::is_valid_utf8(p.arg)) fail("invalid UTF-8 decoded", body, "");
    expect_same(body, "{\"path\":" + encode_raw(p.path) + ",\"arg\":" + encode_raw(p.arg) + "}", p, "object form");
    expect_same(body, "[" + encode_escaped(p.path) + " ,\n" + encode_escaped(p.arg) + "]", p, "array form");
    expect_same(body,
                "{\"arg\":" + encode_raw(p.arg) + ",\"x\":" + std::string(body) + ",\"path\":" + encode_raw(p.path) + "}",
                p, "original body skipped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto result = plivand::decode_start_params(body);
    if (result.ok())
        check_success(body, result.value());
    else
        check_failure(body, result.error().text);
    return 0;
}
