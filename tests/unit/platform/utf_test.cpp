/*
 * Checks the UTF-8 and UTF-16 conversions and the UTF-8 validation, repair and trimming helpers
 * against fixed inputs, so each expected byte string is written out in the tests.
 */
#include <gtest/gtest.h>

#include "platform/utf.h"

using namespace plivand;

TEST(Utf, RoundTripsThroughUtf16) {
    const std::string texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80 smile"};
    for (const std::string& text : texts) {
        auto back = utf16_to_utf8(utf8_to_utf16(text));
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.value(), text);
    }
    // U+1F600 lies above U+FFFF, so it becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
    // high ten bits 0x3D give 0xD83D and low ten bits 0x200 give 0xDE00.
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Utf, RejectsUnpairedSurrogates) {
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xD800}).ok());
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xDC00, u'a'}).ok());
    // A high surrogate followed by an ordinary unit counts as unpaired, like one at the end.
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xD800, u'a'}).ok());
}

TEST(Utf, ValidatesAndRepairs) {
    struct Case {
        std::string input;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A sequence cut short yields one replacement, while overlong, surrogate and above-range forms
    // yield one per byte.
    const Case cases[] = {
        {"abc", true, "abc"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"caf\xE9", false, "caf" + fffd},                 // Latin-1 byte
        {"\xC0\xAF", false, fffd + fffd},                 // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd},      // encoded surrogate
        {"\xE2\x82", false, fffd},                        // cut short
        {"\xE2\x82x", false, fffd + "x"},
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
        EXPECT_EQ(repair_utf8(c.input), c.repaired) << c.input;
    }
}

TEST(Utf, TrimsTrailingSpaceOnly) {
    // Leading spaces stay; only the trailing spaces and CR LF go.
    EXPECT_EQ(trim_trailing_space("  text \r\n"), "  text");
    EXPECT_EQ(trim_trailing_space("\r\n"), "");
}
