/*
 * Checks names_json against a table of media types. The type and subtype match in any case, and
 * json may carry a plus suffix, but a +json suffix on another subtype does not count. A stray
 * space, a control or non-ASCII byte, or a malformed parameter makes the value fail.
 */
#include <gtest/gtest.h>

#include "service/hub/content_type.h"

TEST(ContentType, NamesJson) {
    struct Case {
        std::string_view value;
        bool json;
    };
    // A parameter may follow its semicolon directly or after a space or tab, but it needs both a
    // name and a value. A quoted value may hold semicolons and must be closed.
    const Case cases[] = {
        {"application/json", true},
        {"Application/JSON; charset=utf-8", true},
        {"application/json;charset=utf-8", true},
        {"application/json; charset=\"utf-8\"", true},
        {"application/json; a=1; b=\"x;y\"", true},
        {"application/json+x", true},
        {"APPLICATION/Json+anything", true},
        {"application/vnd.x+json", false},
        {"application/+json", false},
        {"application/json ; charset=utf-8", false},
        {" application/json", false},
        {"application/json ", false},
        {"application /json", false},
        {"application/json;", false},
        {"application/json; charset", false},
        {"application/json; =utf-8", false},
        {"application/json; charset=\"utf-8", false},
        {"text/plain", false},
        {"*/*", false},
        {"", false},
        {"application", false},
        {"application/", false},
        {"/json", false},
        {"application/jsonx", false},
        {"application/json\x01", false},
        {"application/json; x=\x7f", false},
        {"application/json; x=\xc3\xa9", false},
        {"application/json;\tcharset=utf-8", true},
    };
    for (const Case& c : cases) EXPECT_EQ(plivand::names_json(c.value), c.json) << "value [" << c.value << "]";
}
