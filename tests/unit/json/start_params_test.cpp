// The StartParams decoder against Parts 2.3 and 2.5: one row per body, with the full error text
// (before the route's "Request body deserialize error: " prefix) or the decoded record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "json/start_params.h"

using namespace plivand;

namespace {

// One decoding case for check(): the body, and either the expected failure text or, when that text
// is empty, the path and arg the body must decode to.
struct Row {
    std::string body;
    std::string error;  // the expected text; empty when the body decodes
    // The defaults let failure rows be written as {body, text}; path and arg are then never
    // compared.
    std::string path = {};
    std::string arg = {};
};

// Builds a success row; the empty error text is what sends check() down its success branch.
Row ok(std::string body, std::string path, std::string arg) {
    return {std::move(body), "", std::move(path), std::move(arg)};
}

// The body as a C string literal would show it, for failure messages.
std::string printable(const std::string& text, std::size_t limit = 120) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Stops after limit bytes, so the 10 MiB and million-bracket bodies don't flood a failure
    // message; the note below gives the full size.
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The backslash is doubled so an escape written below can't be mistaken for a body byte. A
        // line feed becomes \n and bytes 0x20 to 0x7E stay as they are. Every other byte becomes
        // two hex digits; e.g. 0xC3 gives \xC3 from hex[12] and hex[3].
        if (b == '\\') out += "\\\\";
        else if (b == '\n') out += "\\n";
        else if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    // Added only when bytes were cut, so a body of N bytes over the limit shows its first 120
    // bytes and then N.
    if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

// Checks every row.
void check(const std::vector<Row>& rows) {
    // Goes on after a failing row so one run reports every wrong row; where names the row index
    // and body to tell them apart.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const auto result = decode_start_params(row.body);
        const std::string where = "row " + std::to_string(i) + ", body " + printable(row.body);
        if (row.error.empty()) {
            // A failed decode has no value, so the row stops here instead of reading path and arg
            // from it.
            if (!result.ok()) {
                ADD_FAILURE() << where << "\n  expected success, got: " << result.error().text;
                continue;
            }
            EXPECT_EQ(result->path, row.path) << where;
            EXPECT_EQ(result->arg, row.arg) << where;
        } else {
            // A decode that should have failed has no error to compare, so the row stops here.
            if (result.ok()) {
                ADD_FAILURE() << where << "\n  expected: " << row.error << "\n  but it decoded";
                continue;
            }
            // Every refusal must carry the invalid_input kind as well as the right text.
            EXPECT_EQ(result.error().kind, ErrorKind::invalid_input) << where;
            EXPECT_EQ(result.error().text, row.error) << where;
        }
    }
}

// Reserving piece.size() * times once spares the multi-megabyte bodies below repeated
// reallocation, e.g. 8 bytes times 1310720 pieces in LargeBodies.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(StartParams, SpecExamples) {
    check({
        // The documented refusal examples
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"path":"x"})", "missing field `arg` at line 1 column 12"},
        {R"({"path":1,"arg":"a"})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {R"(["x"])", "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"},
        {"{\n\"path\":\"x\",\n\"path\":\"y\"}", "duplicate field `path` at line 3 column 6"},
        {R"({"path":"a","arg":"b"}x)", "trailing characters at line 1 column 23"},
        {"null", "invalid type: null, expected struct StartParams at line 1 column 4"},
        // The documented body examples
        ok(R"({"path":"C:\\tools\\x.exe","arg":""})", R"(C:\tools\x.exe)", ""),
        ok(R"({"arg":"-v","path":"p","extra":[{"x":[1,{"y":{}}]},[[]],{"z":[true,false,null]}]})", "p", "-v"),
        ok(R"(["p","-v"])", "p", "-v"),
        ok(R"({"path":"","arg":""})", "", ""),
    });
}

TEST(StartParams, ObjectForm) {
    check({
        ok(R"({"path":"p","arg":"a"})", "p", "a"),
        ok(R"({"arg":"a","path":"p"})", "p", "a"),
        // names compare after escapes are decoded, byte for byte
        ok(R"({"p\u0061th":"p","\u0061rg":"a"})", "p", "a"),
        ok(R"({"\u0070\u0061\u0074\u0068":"p","arg":"a"})", "p", "a"),
        ok(R"({"Path":1,"ARG":2,"path":"p","arg":"a"})", "p", "a"),
        ok(R"({"path":"p","arg":"a","":{},"x":"\uDC00 \uD800 \u0000","n":-0.5e-3})", "p", "a"),
        // skipped members: any value, any number (no range check), nested
        ok(R"({"x":1e999,"y":-1E-999,"z":123456789012345678901234567890,"path":"p","arg":"a"})", "p", "a"),
        ok(R"({"x":[],"y":{},"z":[[],{}],"path":"p","arg":"a"})", "p", "a"),
        ok(R"({"x" : [ 1 , { "y" : [ ] } ] , "path":"p","arg":"a"})", "p", "a"),
    });
}

// Only space, tab, carriage return and line feed count as whitespace. A form feed before the value
// fails as expected value at column 1, and a vertical tab inside the object as key must be a
// string at column 2. The three bytes before the brace in the byte-order-mark row are not skipped
// either. After the 22-byte object, any non-whitespace byte, a NUL included, is reported at its
// own column: 23, or 24 when a space comes first.
TEST(StartParams, WhitespaceAndByteOrderMark) {
    // A complete value may be followed only by whitespace; a body of nothing but whitespace ends
    // in an EOF, like the empty body.
    check({
        ok(" \t\r\n{ \"path\" : \"p\" ,\r\n\t\"arg\"\n:\n\"a\" } \n\t\r ", "p", "a"),
        ok("[ \"p\" , \"a\" ]\n", "p", "a"),
        {" \t\r\n", "EOF while parsing a value at line 2 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{\"path\":\"p\",\"arg\":\"a\"}", "expected value at line 1 column 1"},
        {"\f{\"path\":\"p\",\"arg\":\"a\"}", "expected value at line 1 column 1"},
        {"{\v\"path\":\"p\",\"arg\":\"a\"}", "key must be a string at line 1 column 2"},
        {"{\"path\":\"p\",\"arg\":\"a\"}\xEF\xBB\xBF", "trailing characters at line 1 column 23"},
        {R"({"path":"p","arg":"a"} x)", "trailing characters at line 1 column 24"},
        {R"({"path":"p","arg":"a"}{})", "trailing characters at line 1 column 23"},
        {R"(["p","a"]])", "trailing characters at line 1 column 10"},
        {std::string("{\"path\":\"p\",\"arg\":\"a\"}\0", 23), "trailing characters at line 1 column 23"},
    });
}

// Each message names the construct still open when the body ran out: list, object, string or
// value. The column equals the bytes read on the last line, so ["a" ends at column 4. A closed
// inner list leaves the object open: {"x":[[]] reports an object at column 9. A cut-off literal or
// number such as tru or 1e- is a value still being parsed.
TEST(StartParams, EofMessages) {
    check({
        // a list
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[ ", "EOF while parsing a list at line 1 column 2"},
        {R"(["a")", "EOF while parsing a list at line 1 column 4"},
        {R"(["a","b")", "EOF while parsing a list at line 1 column 8"},
        {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
        {R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
        {R"({"x":[[])", "EOF while parsing a list at line 1 column 8"},
        {R"({"x":[[]])", "EOF while parsing an object at line 1 column 9"},
        // an object
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\n", "EOF while parsing an object at line 2 column 0"},
        {R"({"path")", "EOF while parsing an object at line 1 column 7"},
        {R"({"path" )", "EOF while parsing an object at line 1 column 8"},
        {R"({"path":"p")", "EOF while parsing an object at line 1 column 11"},
        {R"({"path":"p","arg":"a")", "EOF while parsing an object at line 1 column 21"},
        {R"({"x":{)", "EOF while parsing an object at line 1 column 6"},
        {R"({"x":{"y")", "EOF while parsing an object at line 1 column 9"},
        {R"({"x":{"y":1)", "EOF while parsing an object at line 1 column 11"},
        {R"({"x":{"y":1})", "EOF while parsing an object at line 1 column 12"},
        // a string
        {R"({"pa)", "EOF while parsing a string at line 1 column 4"},
        {R"({"path":"p)", "EOF while parsing a string at line 1 column 10"},
        {R"({"path":"p\)", "EOF while parsing a string at line 1 column 11"},
        {R"({"path":"\u00)", "EOF while parsing a string at line 1 column 13"},
        {R"({"x":"\u00)", "EOF while parsing a string at line 1 column 10"},
        {R"({"x":"abc)", "EOF while parsing a string at line 1 column 9"},
        {R"({"x":"\)", "EOF while parsing a string at line 1 column 7"},
        {R"(["a)", "EOF while parsing a string at line 1 column 3"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"({"path":"\uD800)", "EOF while parsing a string at line 1 column 15"},
        {R"({"path":"\uD800\)", "EOF while parsing a string at line 1 column 16"},
        {R"({"path":"\uD800\u12)", "EOF while parsing a string at line 1 column 19"},
        // a value
        {R"({"path":)", "EOF while parsing a value at line 1 column 8"},
        {R"({"path": )", "EOF while parsing a value at line 1 column 9"},
        {R"({"path":"p",)", "EOF while parsing a value at line 1 column 12"},
        {R"({"path":"p", )", "EOF while parsing a value at line 1 column 13"},
        {R"(["a",)", "EOF while parsing a value at line 1 column 5"},
        {R"({"x":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"x":[1,)", "EOF while parsing a value at line 1 column 8"},
        {R"({"x":{"y":1,)", "EOF while parsing a value at line 1 column 12"},
        {R"({"x":{"y":)", "EOF while parsing a value at line 1 column 10"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"n", "EOF while parsing a value at line 1 column 1"},
        {R"({"path":nul)", "EOF while parsing a value at line 1 column 11"},
        {R"({"x":fals)", "EOF while parsing a value at line 1 column 9"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e-", "EOF while parsing a value at line 1 column 3"},
        {R"({"path":-)", "EOF while parsing a value at line 1 column 9"},
        {R"({"x":-)", "EOF while parsing a value at line 1 column 6"},
        {R"({"x":1.)", "EOF while parsing a value at line 1 column 7"},
        {R"({"x":1e+)", "EOF while parsing a value at line 1 column 8"},
    });
}

// The expected-punctuation messages point at the offending byte after skipped whitespace. In
// {"path" "p"} the space is column 8 and the quote of "p" is column 9. A comma followed directly
// by a closing bracket or brace is a trailing comma, reported at that closing byte: ["a",] fails
// at column 6. Once the array form holds two elements, anything but its closing bracket is
// trailing characters.
TEST(StartParams, PunctuationMessages) {
    // Values of unknown members, nested ones included, are parsed by the same rules, so the x rows
    // fail with the same messages as path would.
    check({
        // expected `:`
        {R"({"path" "p"})", "expected `:` at line 1 column 9"},
        {R"({"x"1})", "expected `:` at line 1 column 5"},
        {R"({"x",1})", "expected `:` at line 1 column 5"},
        {R"({"x":{"y"}})", "expected `:` at line 1 column 10"},
        {R"({"x":{"y" 1}})", "expected `:` at line 1 column 11"},
        // expected `,` or `]`
        {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
        {R"(["a";"b"])", "expected `,` or `]` at line 1 column 5"},
        {R"(["a"})", "expected `,` or `]` at line 1 column 5"},
        {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {R"({"x":[1}})", "expected `,` or `]` at line 1 column 8"},
        // expected `,` or `}`
        {R"({"path":"p" "arg":"a"})", "expected `,` or `}` at line 1 column 13"},
        {R"({"path":"p"])", "expected `,` or `}` at line 1 column 12"},
        {R"({"x":1])", "expected `,` or `}` at line 1 column 7"},
        {R"({"x":1x})", "expected `,` or `}` at line 1 column 7"},
        {R"({"x":{"a":1]})", "expected `,` or `}` at line 1 column 12"},
        {R"({"x":{"a":1 "b":2}})", "expected `,` or `}` at line 1 column 13"},
        // key must be a string
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{'path':'p'}", "key must be a string at line 1 column 2"},
        {"{path:1}", "key must be a string at line 1 column 2"},
        {R"({"path":"p",1})", "key must be a string at line 1 column 13"},
        {R"({"path":"p",,)", "key must be a string at line 1 column 13"},
        {R"({"path":"p",])", "key must be a string at line 1 column 13"},
        {R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
        {R"({"x":{"a":1,2:3}})", "key must be a string at line 1 column 13"},
        {R"({"x":{"a":1,]}})", "key must be a string at line 1 column 13"},
        {R"({"x":{,}})", "key must be a string at line 1 column 7"},
        // trailing comma
        {R"(["a",])", "trailing comma at line 1 column 6"},
        {R"(["a","b",])", "trailing comma at line 1 column 10"},
        {R"([ "a" , "b" , ])", "trailing comma at line 1 column 15"},
        {"[\"a\",\"b\",\n]", "trailing comma at line 2 column 1"},
        {R"({"path":"p",})", "trailing comma at line 1 column 13"},
        {R"({"path":"p","arg":"a", })", "trailing comma at line 1 column 24"},
        {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
        {R"({"x":{"a":1,}})", "trailing comma at line 1 column 13"},
        {R"({"x":[[1,2,]]})", "trailing comma at line 1 column 12"},
        // trailing characters (after the value, or a third element of the array form)
        {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
        {R"(["a","b",1])", "trailing characters at line 1 column 10"},
        {R"(["a","b" "c"])", "trailing characters at line 1 column 10"},
        {R"(["a","b"})", "trailing characters at line 1 column 9"},
        {R"(["a","b",)", "trailing characters at line 1 column 9"},
        {R"(["a","b", )", "trailing characters at line 1 column 10"},
        {R"(["a","b",,])", "trailing characters at line 1 column 10"},
        {R"({"path":"p","arg":"a"}])", "trailing characters at line 1 column 23"},
        {"{\"path\":\"p\",\"arg\":\"a\"}\n\n  x", "trailing characters at line 3 column 3"},
    });
}

// Literals are matched letter by letter and fail at the first wrong byte, as tRue at column 2. A
// first byte that starts no value at all, like F or +, is expected value. Invalid numbers fail at
// the byte that breaks the grammar, such as the second digit of 01. Out-of-range numbers are
// reported past their last byte, except that a positive exponent is refused once it exceeds
// 2147483647: in [1e99999999999999999999] the tenth exponent digit sits at column 13.
TEST(StartParams, ValueMessages) {
    // A zero mantissa keeps the value at 0.0 however large the exponent, and leading zeros in the
    // exponent don't count, so ...308 with 22 zeros in front is still a finite double. The
    // mantissa's own scale adds to the exponent: 0.00000000001e320 is 1e309 and out of range.
    check({
        // expected ident
        {"nulL", "expected ident at line 1 column 4"},
        {"tRue", "expected ident at line 1 column 2"},
        {"nul ", "expected ident at line 1 column 4"},
        {R"({"path":tru})", "expected ident at line 1 column 12"},
        {R"({"path":fals3})", "expected ident at line 1 column 13"},
        {R"([trUe])", "expected ident at line 1 column 4"},
        {R"({"x":nuII})", "expected ident at line 1 column 8"},
        {R"({"x":[truth]})", "expected ident at line 1 column 10"},
        {R"({"x":False})", "expected value at line 1 column 6"},
        // expected value
        {"x", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"]", "expected value at line 1 column 1"},
        {"}", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {R"({"path":x})", "expected value at line 1 column 9"},
        {R"({"path":})", "expected value at line 1 column 9"},
        {R"({"path":,"arg":"a"})", "expected value at line 1 column 9"},
        {R"({"arg": 'a'})", "expected value at line 1 column 9"},
        {R"([,"a"])", "expected value at line 1 column 2"},
        {"[,]", "expected value at line 1 column 2"},
        {R"(["a",}])", "expected value at line 1 column 6"},
        {R"({"x":})", "expected value at line 1 column 6"},
        {R"({"x":[,]})", "expected value at line 1 column 7"},
        {R"({"x":[1,}})", "expected value at line 1 column 9"},
        {R"({"x":+1})", "expected value at line 1 column 6"},
        {R"({"x":NaN})", "expected value at line 1 column 6"},
        // invalid escape
        {R"({"path":"\x"})", "invalid escape at line 1 column 11"},
        {R"({"path":"\u12G4"})", "invalid escape at line 1 column 14"},
        {R"({"path":"\u12"})", "invalid escape at line 1 column 14"},
        {R"({"path":"\U0041"})", "invalid escape at line 1 column 11"},
        {R"({"\q":1})", "invalid escape at line 1 column 4"},
        {R"({"x":"\a"})", "invalid escape at line 1 column 8"},
        {R"({"x":"\u00zz"})", "invalid escape at line 1 column 11"},
        {R"({"x":"\u00")", "invalid escape at line 1 column 11"},
        {R"({"x":"\)" "\n\"}", "invalid escape at line 2 column 0"},
        {R"("\'")", "invalid escape at line 1 column 3"},
        {R"({"path":"\uD800\u00G0"})", "invalid escape at line 1 column 20"},
        // invalid number
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"-a", "invalid number at line 1 column 2"},
        {"-.5", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e+x", "invalid number at line 1 column 4"},
        {R"({"path":01})", "invalid number at line 1 column 10"},
        {R"({"path":-a})", "invalid number at line 1 column 10"},
        {R"({"path":1.e5})", "invalid number at line 1 column 11"},
        {R"({"path":1ex})", "invalid number at line 1 column 11"},
        {R"([-01])", "invalid number at line 1 column 4"},
        {R"({"x":00})", "invalid number at line 1 column 7"},
        {R"({"x":-})", "invalid number at line 1 column 7"},
        {R"({"x":1.})", "invalid number at line 1 column 8"},
        {R"({"x":2e})", "invalid number at line 1 column 8"},
        {R"({"x":2e+})", "invalid number at line 1 column 9"},
        {R"({"x":[-]})", "invalid number at line 1 column 8"},
        // number out of range: too large for a double, positioned past the number
        {"1e309", "number out of range at line 1 column 5"},
        {"-1.8e308", "number out of range at line 1 column 8"},
        {R"({"path":-1e400})", "number out of range at line 1 column 14"},
        // a positive exponent beyond 2147483647: known at the digit that passes it
        {"[1e99999999999999999999]", "number out of range at line 1 column 13"},
        {"1e2147483647", "number out of range at line 1 column 12"},
        {"1e2147483648", "number out of range at line 1 column 12"},
        {"1E+21474836470", "number out of range at line 1 column 14"},
        {"-0.5e99999999999x", "number out of range at line 1 column 15"},
        {"0.0e99999999999", "invalid type: floating point `0.0`, expected struct StartParams at line 1 column 15"},
        {"1e-99999999999", "invalid type: floating point `0.0`, expected struct StartParams at line 1 column 14"},
        {"1e0000000000000000000000309", "number out of range at line 1 column 27"},
        {"1e0000000000000000000000308", "invalid type: floating point `1" + std::string(308, '0') +
                                            ".0`, expected struct StartParams at line 1 column 27"},
        {"{\"path\":1" + std::string(400, '0') + "}", "number out of range at line 1 column 409"},
        {"0.00000000001e320", "number out of range at line 1 column 17"},
    });
}

// top and member build the two forms of a type mismatch: one for the whole body where the record
// was expected, and one for a value of path or arg. The column lies just past the described value,
// e.g. 2 for -3.
TEST(StartParams, InvalidTypeDescriptions) {
    const auto top = [](std::string found, std::size_t column) {
        return "invalid type: " + found + ", expected struct StartParams at line 1 column " + std::to_string(column);
    };
    // Sequences and maps are the exception: they are reported at the bytes before their opening
    // bracket, so {"path":[]} has 8 bytes before '[' and reports column 8.
    const auto member = [](std::string found, std::size_t column) {
        return "invalid type: " + found + ", expected a string at line 1 column " + std::to_string(column);
    };
    // Integer descriptions cover non-negative values up to 18446744073709551615 and negative ones
    // down to -9223372036854775808. Any other number is a floating point, shown in the shortest
    // digits that read back to the same double, in plain notation, with .0 when integral. So
    // 18446744073709551616 becomes 18446744073709552000.0, -0 becomes -0.0, and 9007199254740993.0
    // becomes 9007199254740992.0, while the same digits without .0 stay an exact integer. Strings
    // are shown decoded, with quotes and backslashes escaped.
    check({
        // null and booleans
        {"null", top("null", 4)},
        {" null ", top("null", 5)},
        {"nullx", top("null", 4)},
        {"true", top("boolean `true`", 4)},
        {"false", top("boolean `false`", 5)},
        {R"({"path":null})", member("null", 12)},
        {R"({"path":true,"arg":"a"})", member("boolean `true`", 12)},
        {R"({"arg":false})", member("boolean `false`", 12)},
        {R"(["p",null])", member("null", 9)},
        // integers: unsigned when positive, signed when negative
        {"5", top("integer `5`", 1)},
        {"0", top("integer `0`", 1)},
        {"-3", top("integer `-3`", 2)},
        {"18446744073709551615", top("integer `18446744073709551615`", 20)},
        {"-9223372036854775808", top("integer `-9223372036854775808`", 20)},
        {"-9223372036854775807", top("integer `-9223372036854775807`", 20)},
        {"9223372036854775808", top("integer `9223372036854775808`", 19)},
        {R"(["a",42])", member("integer `42`", 7)},
        {R"({"arg":-7})", member("integer `-7`", 9)},
        {R"({"path":5x})", member("integer `5`", 9)},
        // floating point: shortest round-trip digits, plain notation, ".0" when integral
        {"1.5", top("floating point `1.5`", 3)},
        {"-1.5e3", top("floating point `-1500.0`", 6)},
        {"1E2", top("floating point `100.0`", 3)},
        {"2.5E+3", top("floating point `2500.0`", 6)},
        {"1.0", top("floating point `1.0`", 3)},
        {"0.1", top("floating point `0.1`", 3)},
        {"0.30000000000000004", top("floating point `0.30000000000000004`", 19)},
        {"123.456e-2", top("floating point `1.23456`", 10)},
        {"18446744073709551616", top("floating point `18446744073709552000.0`", 20)},
        {"-9223372036854775809", top("floating point `-9223372036854776000.0`", 20)},
        {"-0", top("floating point `-0.0`", 2)},
        {"-0.0", top("floating point `-0.0`", 4)},
        {"0e5", top("floating point `0.0`", 3)},
        {"1e21", top("floating point `1000000000000000000000.0`", 4)},
        {"1e-7", top("floating point `0.0000001`", 4)},
        {"1e300", top("floating point `1" + std::string(300, '0') + ".0`", 5)},
        {"5e-324", top("floating point `0." + std::string(323, '0') + "5`", 6)},
        {"1e-400", top("floating point `0.0`", 6)},
        {"-1e-99999999999999999999", top("floating point `-0.0`", 24)},
        {"1.7976931348623157e308", top("floating point `17976931348623157" + std::string(292, '0') + ".0`", 22)},
        {"9007199254740993", top("integer `9007199254740993`", 16)},
        {"9007199254740993.0", top("floating point `9007199254740992.0`", 18)},
        {"123456789012345678901234567890", top("floating point `123456789012345680000000000000.0`", 30)},
        {"1e22", top("floating point `10000000000000000000000.0`", 4)},
        {"1.2345678901234567e-5", top("floating point `0.000012345678901234568`", 21)},
        {"-1e-7", top("floating point `-0.0000001`", 5)},
        {"0.000001", top("floating point `0.000001`", 8)},
        {"2.5e-324", top("floating point `0." + std::string(323, '0') + "5`", 8)},
        {"2.4e-324", top("floating point `0.0`", 8)},
        {"1.7976931348623158e308", top("floating point `17976931348623157" + std::string(292, '0') + ".0`", 22)},
        {"1.7976931348623159e308", "number out of range at line 1 column 22"},
        {R"({"path":3.25})", member("floating point `3.25`", 12)},
        {R"(["a",-2.5e-3])", member("floating point `-0.0025`", 12)},
        // strings: decoded, with a backslash before each double quote and backslash
        {R"("x")", top(R"(string "x")", 3)},
        {R"("")", top(R"(string "")", 2)},
        {R"("a\"b\\c")", top(R"(string "a\"b\\c")", 9)},
        {R"("\u0041\n\t")", top(R"(string "A\n\t")", 12)},
        {R"("\u0001\u001f\u007f\u0000\r")", top(R"(string "\u{1}\u{1f}\u{7f}\0\r")", 28)},
        {R"("caf\u00e9 \/")", top("string \"caf\xC3\xA9 /\"", 14)},
        {"\"\xF0\x9F\x98\x80\"", top("string \"\xF0\x9F\x98\x80\"", 6)},
        {R"("C:\\dir\\")", top(R"(string "C:\\dir\\")", 11)},
        // sequence and map: positioned at the opening bracket or brace
        {R"({"path":[]})", member("sequence", 8)},
        {R"({"path":{}})", member("map", 8)},
        {R"({"path" : ["p"],"arg":"a"})", member("sequence", 10)},
        {R"({"x":1,"arg":[1,2]})", member("sequence", 13)},
        {R"([["a"],"b"])", member("sequence", 1)},
        {R"([{"a":1},"b"])", member("map", 1)},
        {R"(["a", {"b":1}])", member("map", 6)},
        {R"([[)", member("sequence", 1)},
        // the first failure wins: a malformed wrong-typed value reports its syntax failure
        {R"({"path":[1,,]})", member("sequence", 8)},
        {R"({"path":"a\x","arg":1})", "invalid escape at line 1 column 12"},
    });
}

// A duplicate of path or arg is refused as soon as its second name is read, before its colon or
// value. So {"path":"p","path"x reports column 18, the name's closing quote. Repeated unknown
// members such as x pass. A wrong-typed first value fails before any duplicate is seen. A missing
// field is reported at the closing brace, path before arg.
TEST(StartParams, DuplicateAndMissingFields) {
    check({
        {R"({"path":"p","path":"q","arg":"a"})", "duplicate field `path` at line 1 column 18"},
        {R"({"arg":"a","arg":"b","path":"p"})", "duplicate field `arg` at line 1 column 16"},
        {R"({"path":"p","path"   :"q"})", "duplicate field `path` at line 1 column 21"},
        {R"({"path":"p","path")", "duplicate field `path` at line 1 column 18"},
        {R"({"path":"p","path" )", "duplicate field `path` at line 1 column 19"},
        {"{\"path\":\"p\",\"path\"\n:1}", "duplicate field `path` at line 2 column 0"},
        {R"({"path":"p","path":1})", "duplicate field `path` at line 1 column 18"},
        {R"({"path":"p","path"x)", "duplicate field `path` at line 1 column 18"},
        {R"({"p\u0061th":"p","path":"q"})", "duplicate field `path` at line 1 column 23"},
        {R"({"arg":"a","x":1,"x":2,"arg":"b"})", "duplicate field `arg` at line 1 column 28"},
        {R"({"path":1,"path":"p"})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        // missing: path is reported first, also when arg is missing too
        {"{}", "missing field `path` at line 1 column 2"},
        {"{ }", "missing field `path` at line 1 column 3"},
        {R"({"x":1})", "missing field `path` at line 1 column 7"},
        {R"({"arg":"a"})", "missing field `path` at line 1 column 11"},
        {R"({"PATH":"p","arg":"a"})", "missing field `path` at line 1 column 22"},
        {R"({"path":"p"})", "missing field `arg` at line 1 column 12"},
        {R"({ "path" : "p" })", "missing field `arg` at line 1 column 16"},
        {R"({"path":"p","Arg":"a"})", "missing field `arg` at line 1 column 22"},
        {"{\"path\":\"p\"}\n", "missing field `arg` at line 1 column 12"},
        {"{}x", "missing field `path` at line 1 column 2"},
    });
}

// The array form must hold exactly two strings, path then arg. A shorter array fails with invalid
// length at its closing bracket, e.g. column 5 in ["a"]. A longer one is trailing characters from
// the third element on.
TEST(StartParams, ArrayForm) {
    check({
        {"[]", "invalid length 0, expected struct StartParams with 2 elements at line 1 column 2"},
        {"[ \n ]", "invalid length 0, expected struct StartParams with 2 elements at line 2 column 2"},
        {R"(["a"])", "invalid length 1, expected struct StartParams with 2 elements at line 1 column 5"},
        {R"([ "a" ])", "invalid length 1, expected struct StartParams with 2 elements at line 1 column 7"},
        ok(R"(["a","b"])", "a", "b"),
        ok(R"(["",""])", "", ""),
        ok(R"(["\u0070","\/"])", "p", "/"),
        {R"(["a","b","c"])", "trailing characters at line 1 column 10"},
        {R"(["a","b",])", "trailing comma at line 1 column 10"},
        {R"(["a",])", "trailing comma at line 1 column 6"},
        ok("[\"a\",\"b\"] \n", "a", "b"),
    });
}

TEST(StartParams, EscapesAndSurrogates) {
    check({
        ok(R"({"path":"\"\\\/\b\f\n\r\t","arg":"\u00e9\u20AC\uD83D\uDE00"})", "\"\\/\b\f\n\r\t",
           "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"),
        ok(R"({"path":"\u0000","arg":"\u001F"})", std::string(1, '\0'), "\x1F"),
        ok(R"({"path":"\uDBFF\uDFFF","arg":"\ud800\udc00"})", "\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80"),
        ok(R"({"path":"a/b","arg":"\u0041\u00410"})", "a/b", "AA0"),
        // in a member name
        ok(R"({"\u0070ath":"p","ar\u0067":"a"})", "p", "a"),
        {R"({"\uDC00":1})", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"({"\uD800":1})", "unexpected end of hex escape at line 1 column 9"},
        // lone surrogates in path or arg
        {R"({"path":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {R"(["\udfff","a"])", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"({"path":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"path":"\uD800\uD800"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"arg":"\uDBFF\uE000"})", "lone leading surrogate in hex escape at line 1 column 20"},
        {R"({"path":"\uD800"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"path":"\uD800x"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"path":"\uD800\n"})", "unexpected end of hex escape at line 1 column 17"},
        {R"(["a","\uDBFF\\uDC00"])", "unexpected end of hex escape at line 1 column 14"},
        // and in a top-level string, which is decoded to be described
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        // in a skipped member they are not examined
        ok(R"({"x":"\uDC00","y":"\uD800","z":"\uD800\u0041","w":"\uD800x","path":"p","arg":"a"})", "p", "a"),
        // (a name of the record's own object is checked, whatever member it names)
        {R"({"x":1,"\uDFFF":"\uD800x","path":"p","arg":"a"})", "lone leading surrogate in hex escape at line 1 column 14"},
        ok(R"({"x":["\uDC00",{"\uD800":"\uDBFF"}],"path":"p","arg":"a"})", "p", "a"),
        // but their escapes are
        {R"({"x":"\uD80Z","path":"p","arg":"a"})", "invalid escape at line 1 column 12"},
        {R"({"x":["\z"],"path":"p","arg":"a"})", "invalid escape at line 1 column 9"},
    });
}

// Raw UTF-8 is validated in path, arg, the record's member names and a top-level string. A failure
// is reported just past the closing quote, so the whole string is read first: a single invalid
// byte as the whole path fails at column 11, its closing quote. A failure met inside the string,
// such as a bad escape, a control character or the end of input, is reported instead. Columns
// count bytes, so a two-byte character moves the column by two.
TEST(StartParams, Utf8) {
    // Valid multi-byte text passes through unchanged, in values and in unknown member names.
    check({
        ok("{\"path\":\"caf\xC3\xA9\",\"arg\":\"\xF0\x9F\x98\x80\"}", "caf\xC3\xA9", "\xF0\x9F\x98\x80"),
        ok("{\"p\xC3\xA9\":1,\"path\":\"p\",\"arg\":\"a\"}", "p", "a"),
        // positioned just past the closing quote of the name or value
        {"{\"path\":\"\xFF\",\"arg\":\"a\"}", "invalid unicode code point at line 1 column 11"},
        {"{\"path\":\"ab\xFF" "cd\",\"arg\":\"a\"}", "invalid unicode code point at line 1 column 15"},
        {"{\"p\xC3th\":1}", "invalid unicode code point at line 1 column 7"},
        {"{\"arg\":\"a\xE2\x82\",\"path\":\"p\"}", "invalid unicode code point at line 1 column 12"},
        {"[\"\xC3\xA9\", \"\xED\xA0\x80\"]", "invalid unicode code point at line 1 column 12"},
        {"[\"\xC0\xAF\",\"a\"]", "invalid unicode code point at line 1 column 5"},
        {"[\"\xF4\x90\x80\x80\",\"a\"]", "invalid unicode code point at line 1 column 7"},
        {"[\"\xC3\",\"a\"]", "invalid unicode code point at line 1 column 4"},
        {"[\"\xC3\\u00A9\",\"a\"]", "invalid unicode code point at line 1 column 10"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        // bytes count, not characters
        {"{\"path\":\"\xC3\xA9\",x}", "key must be a string at line 1 column 14"},
        // a failure inside the string comes first
        {"{\"path\":\"\xFF\\x\"}", "invalid escape at line 1 column 12"},
        {"{\"path\":\"\xFF\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"path\":\"\xFF", "EOF while parsing a string at line 1 column 10"},
        // in a skipped string the bytes are not examined
        ok("{\"x\":\"\xFF\xC0\xED\xA0\x80\",\"path\":\"p\",\"arg\":\"a\"}", "p", "a"),
        ok("{\"x\":[\"\xFF\",{\"\xFE\":\"\xC3\"}],\"path\":\"p\",\"arg\":\"a\"}", "p", "a"),
    });
}

TEST(StartParams, ControlCharacters) {
    // The exact message text, which holds literal backslashes before u0000 and u001F.
    const std::string control = "control character (\\u0000-\\u001F) found while parsing a string";
    check({
        {"{\"path\":\"a\tb\",\"arg\":\"a\"}", control + " at line 1 column 11"},
        {"{\"path\":\"a\nb\",\"arg\":\"a\"}", control + " at line 2 column 0"},
        {"{\"path\":\"a\rb\",\"arg\":\"a\"}", control + " at line 1 column 11"},
        {std::string("[\"\0\",\"a\"]", 9), control + " at line 1 column 3"},
        {"{\"\x01\":1}", control + " at line 1 column 3"},
        {"\"\x1F\"", control + " at line 1 column 2"},
        // skipped strings are checked too, with the same position
        {"{\"x\":\"\x1F\",\"path\":\"p\",\"arg\":\"a\"}", control + " at line 1 column 7"},
        {"{\"x\":{\"\x02\":1},\"path\":\"p\",\"arg\":\"a\"}", control + " at line 1 column 8"},
        // 0x7F and 0x80+ are no control characters
        ok("{\"path\":\"\x7F\",\"arg\":\"\xC2\x80\"}", "\x7F", "\xC2\x80"),
    });
}

TEST(StartParams, LinesAndColumns) {
    check({
        {"{\n  \"path\": \"p\",\n  \"arg\": 5\n}", "invalid type: integer `5`, expected a string at line 3 column 10"},
        {"{\r\n\"path\":\"p\"\r\n}", "missing field `arg` at line 3 column 1"},
        {"\n\n\n", "EOF while parsing a value at line 4 column 0"},
        {"{\"path\":\"p\",\n\"arg\":\"a\"\n}\nx", "trailing characters at line 4 column 1"},
        {"[\n\"a\"\n]", "invalid length 1, expected struct StartParams with 2 elements at line 3 column 1"},
        {"\n{\n\"x\":[\n1,\n2\n,]}", "trailing comma at line 6 column 2"},
        {"[\n\n", "EOF while parsing a list at line 3 column 0"},
        {"\n\n  @", "expected value at line 3 column 3"},
        {"{\n\"path\":\n[]}", "invalid type: sequence, expected a string at line 3 column 0"},
        ok("{\n\"path\"\n:\n\"p\"\n,\n\"arg\"\n:\n\"a\"\n}\n", "p", "a"),
    });
}

TEST(StartParams, DeepNesting) {
    // The rows expect no depth limit at this size. The positions follow from the 5-byte prefix
    // {"x":, so 100000 open brackets end at column 100005.
    constexpr std::size_t depth = 100000;
    // With 99999 closing brackets, the brace lands at 5 + 2 × 100000 = 200005. The nested object
    // row has 5 prefix bytes, 5 per level, one digit and one brace per level, which leaves the
    // outer object open at 5 + 500000 + 1 + 100000 = 600006. The [1, row ends at 5 + 3 × 400000 =
    // 1200005.
    check({
        ok(R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"path":"p","arg":"a"})", "p", "a"),
        ok(R"({"x":)" + repeat(R"({"a":[)", depth) + "1" + repeat("]}", depth) + R"(,"path":"p","arg":"a"})", "p",
           "a"),
        {R"({"x":)" + std::string(depth, '['), "EOF while parsing a list at line 1 column " + std::to_string(5 + depth)},
        {R"({"x":)" + std::string(depth, '[') + std::string(depth - 1, ']') + "}",
         "expected `,` or `]` at line 1 column " + std::to_string(5 + 2 * depth)},
        {R"({"x":)" + repeat(R"({"a":)", depth) + "1" + std::string(depth, '}'),
         "EOF while parsing an object at line 1 column " + std::to_string(5 + 5 * depth + 1 + depth)},
        {R"({"x":)" + repeat("[1,", 400000), "EOF while parsing a value at line 1 column 1200005"},
        // a million '[': the array form's first element is a sequence
        {std::string(1000000, '['), "invalid type: sequence, expected a string at line 1 column 1"},
        {R"({"x":)" + std::string(1000000, '['), "EOF while parsing a list at line 1 column 1000005"},
    });
}

TEST(StartParams, LargeBodies) {
    // 10 MiB, 10485760 bytes, used for long string contents and long runs of digits.
    constexpr std::size_t ten_mb = 10 * 1024 * 1024;
    const std::string filler(ten_mb, 'z');
    // Positions stay exact at this size. The unclosed object row has a 21-byte prefix
    // {"path":"p","extra":" and an 11-byte tail ","arg":"a", so it ends at column 10485792. A 1
    // followed by 10485760 zeros overflows a double and is reported at its last digit, column
    // 10485769. A 0. followed by zeros and a 1 underflows to 0.0 and reaches the type check.
    check({
        ok(R"({"path":"p","extra":")" + filler + R"(","arg":"a"})", "p", "a"),
        ok(R"({"extra":[")" + filler + R"("],"arg":"a","path":"p"})", "p", "a"),
        ok(R"({"path":")" + filler + R"(","arg":"a"})", filler, "a"),
        ok(R"({"x":")" + repeat(R"(\u00e9\n)", ten_mb / 8) + R"(","path":"p","arg":"a"})", "p", "a"),
        ok(R"(["p",")" + repeat("\xC3\xA9", ten_mb / 2) + R"("])", "p", repeat("\xC3\xA9", ten_mb / 2)),
        {R"({"path":"p","extra":")" + filler + R"(","arg":"a")",
         "EOF while parsing an object at line 1 column " + std::to_string(21 + ten_mb + 11)},
        {R"({"path":1)" + std::string(ten_mb, '0') + "}", "number out of range at line 1 column " +
                                                          std::to_string(9 + ten_mb)},
        {R"({"path":0.)" + std::string(ten_mb, '0') + "1}", "invalid type: floating point `0.0`, expected a string "
                                                            "at line 1 column " + std::to_string(11 + ten_mb)},
    });
}
