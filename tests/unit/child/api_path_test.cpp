/*
 * Tests to_api_path_with, which takes the full-path lookup as a callable so FakeFullPath can
 * replace the system call. The table test checks each result and whether the lookup was consulted
 * at all. The other tests check that embedded NULs are refused before any lookup, and that a
 * lookup failure is passed on, except for verbatim paths, which keep their prefix.
 */
#include <gtest/gtest.h>

#include "service/child/api_path.h"
#include "test_text.h"

using namespace plivand;
using test::show;

namespace {

// Stands in for GetFullPathNameW with the current directory C:\cwd: turns '/' into '\', makes
// relative and root-relative paths absolute and folds "\x\.." away.
struct FakeFullPath {
    // Every path passed to the lookup, in order; the tests only check whether it stayed empty.
    std::vector<std::u16string> asked;

    Result<std::u16string> operator()(std::u16string_view path) {
        asked.emplace_back(path);
        std::u16string p(path);
        for (char16_t& c : p)
            if (c == u'/') c = u'\\';
        // UNC and drive-letter forms pass through unchanged; only root-relative and relative paths
        // get a prefix.
        if (p.starts_with(u"\\\\")) {
        } else if (p.size() >= 2 && p[1] == u':') {
        } else if (p.starts_with(u"\\")) {
            p = u"C:" + p;
        } else {
            p = u"C:\\cwd\\" + p;
        }
        // Folds each "\x\.." pair. For C:\a\b\..\c, up is 6 and parent is 4, and erasing five
        // units leaves C:\a\c.
        for (auto up = p.find(u"\\.."); up != p.npos; up = p.find(u"\\..")) {
            const auto parent = p.rfind(u'\\', up - 1);
            p.erase(parent, up + 3 - parent);
        }
        return p;
    }
};

std::u16string repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

struct Case {
    std::u16string path;
    std::u16string expected;
    bool asks;  // whether the full path is looked up
};

TEST(ToApiPath, KeepsOrMakesTheFormWindowsTakes) {
    const std::u16string long_name = repeat(u'n', 260);
    const std::u16string mid_name = repeat(u'm', 240);  // absolute C:\cwd\ + 240 = 247 units
    const Case cases[] = {
        // Short absolute forms are used as they are.
        {u"C:", u"C:", false},
        {u"C:\\x\\tool.exe", u"C:\\x\\tool.exe", false},
        {u"C:/x/tool.exe", u"C:/x/tool.exe", false},
        {u"1:\\x", u"1:\\x", false},
        {u"\\\\server\\share\\tool.exe", u"\\\\server\\share\\tool.exe", false},
        {u"//server/share/tool.exe", u"//server/share/tool.exe", false},
        {u"\\\\.\\pipe\\p", u"\\\\.\\pipe\\p", false},
        // Verbatim paths lose the prefix only when it changes nothing.
        {u"\\\\?\\C:\\x\\tool.exe", u"C:\\x\\tool.exe", true},
        {u"\\\\?\\C:\\x\\..\\tool.exe", u"\\\\?\\C:\\x\\..\\tool.exe", true},
        {u"\\\\?\\C:\\x/tool.exe", u"\\\\?\\C:\\x/tool.exe", true},
        {u"\\\\?\\UNC\\server\\share\\t.exe", u"\\\\server\\share\\t.exe", true},
        {u"\\\\?\\UNC\\server\\share\\..\\t.exe", u"\\\\?\\UNC\\server\\share\\..\\t.exe", true},
        {u"\\\\?\\Volume{1}\\t.exe", u"\\\\?\\Volume{1}\\t.exe", false},
        {u"\\??\\C:\\t.exe", u"\\??\\C:\\t.exe", false},
        // Everything else is made absolute.
        {u"tool.exe", u"C:\\cwd\\tool.exe", true},
        {u"dir/tool.exe", u"C:\\cwd\\dir\\tool.exe", true},
        {u"\\x\\tool.exe", u"C:\\x\\tool.exe", true},
        {u"C:tool.exe", u"C:tool.exe", true},
        {u"/", u"C:\\", true},
        // Long results get the verbatim prefix.
        {mid_name, u"\\\\?\\C:\\cwd\\" + mid_name, true},
        {repeat(u'm', 239), u"C:\\cwd\\" + repeat(u'm', 239), true},
        // Between 247 and 259 units even absolute forms go through the full path.
        {u"C:\\" + repeat(u'a', 250), u"\\\\?\\C:\\" + repeat(u'a', 250), true},
        {u"\\\\server\\" + repeat(u's', 245), u"\\\\?\\UNC\\server\\" + repeat(u's', 245), true},
        {u"\\\\.\\" + repeat(u'd', 245), u"\\\\?\\" + repeat(u'd', 245), true},
        // Longer than 259 units: untouched.
        {long_name + u"tool.exe", long_name + u"tool.exe", false},
        {u"C:\\" + long_name + u"/../x", u"C:\\" + long_name + u"/../x", false},
    };
    // A fresh fake for each case, so its record reflects that path alone.
    for (const Case& c : cases) {
        FakeFullPath fake;
        // std::ref keeps the calls in this fake rather than in a copy made by the callee.
        auto path = to_api_path_with(c.path, std::ref(fake));
        ASSERT_TRUE(path.ok()) << show(c.path) << ": " << path.error().text;
        EXPECT_EQ(show(path.value()), show(c.expected)) << show(c.path);
        // This catches a lookup even when the output looks unchanged: "C:tool.exe" comes back the
        // same, yet it must have been asked.
        EXPECT_EQ(!fake.asked.empty(), c.asks) << show(c.path);
    }
}

TEST(ToApiPath, RefusesNul) {
    FakeFullPath fake;
    // Each path has one NUL: in the middle, alone, and after 300 units. Even a path past the
    // 259-unit limit, which the table leaves untouched, is refused.
    for (const std::u16string& path : {std::u16string(u"C:\\x\0y", 6), std::u16string(u"\0", 1),
                                       std::u16string(300, u'a') + u'\0'}) {
        auto result = to_api_path_with(path, std::ref(fake));
        ASSERT_FALSE(result.ok()) << show(path);
        EXPECT_EQ(result.error().kind, ErrorKind::invalid_input);
        EXPECT_EQ(result.error().text, "strings passed to WinAPI cannot contain NULs");
    }
    // One fake serves all three paths, so an empty record shows that no path reached the lookup.
    EXPECT_TRUE(fake.asked.empty());
}

TEST(ToApiPath, PassesOnTheFullPathError) {
    // A lookup that always fails, so its error text can be seen to come back unchanged.
    auto failing = [](std::u16string_view) -> Result<std::u16string> {
        return Error{ErrorKind::system, "refused (os error 123)"};
    };
    auto result = to_api_path_with(u"relative", failing);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text, "refused (os error 123)");
    // A verbatim path whose check fails keeps its prefix instead.
    auto verbatim = to_api_path_with(u"\\\\?\\C:\\x", failing);
    ASSERT_TRUE(verbatim.ok());
    EXPECT_EQ(show(verbatim.value()), show(u"\\\\?\\C:\\x"));
}

}  // namespace
