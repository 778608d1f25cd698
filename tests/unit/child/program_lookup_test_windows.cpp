/*
 * Tests Windows program resolution against the real file system. resolve_program looks in the test
 * program's own directory, then the system directory, then the Windows directory, then each PATH
 * entry. to_api_path turns a path into the system's full path, and batch_launch_for decides
 * whether a path is run through cmd.exe. TempDirectory and PathVariable set up the files and PATH
 * for each test. resolved() turns an error into "error: " plus its text, so one string comparison
 * covers both a found path and a refusal.
 */
#include <gtest/gtest.h>

#include "platform/utf.h"
#include "service/child/own_directory.h"
#include "service/child/program_lookup_windows.h"
#include "test_text.h"
#include "windows_test_support.h"

using namespace plivand;
using namespace plivand::test;

namespace {

// The returned length gives the exact text copied from the buffer.
std::u16string system_directory_text() {
    wchar_t buffer[MAX_PATH];
    return std::u16string(from_wide(buffer, GetSystemDirectoryW(buffer, MAX_PATH)));
}

std::u16string windows_directory_text() {
    wchar_t buffer[MAX_PATH];
    return std::u16string(from_wide(buffer, GetWindowsDirectoryW(buffer, MAX_PATH)));
}

bool file_exists(const std::u16string& path) { return GetFileAttributesW(as_wide(path)) != INVALID_FILE_ATTRIBUTES; }

std::u16string resolved(std::u16string_view program) {
    auto found = resolve_program(program);
    if (!found) return u"error: " + utf8_to_utf16(found.error().text);
    return found.value();
}

// The fixture program sits beside the test executable, so the file of the same name on PATH must
// lose to it.
TEST(ResolveProgramWindows, LooksInTheOwnDirectoryBeforePath) {
    // The fixture writer sits beside this test program; a file of the same name on PATH loses.
    TempDirectory on_path("path");
    on_path.touch("stderr_writer.exe");
    PathVariable path(on_path.text());
    auto own = own_executable_directory();
    ASSERT_TRUE(own.ok()) << own.error().text;
    EXPECT_EQ(show(resolved(u"stderr_writer")), show(own.value() + u"\\stderr_writer.exe"));
}

// cmd.exe in the system directory must beat the copy on PATH.
TEST(ResolveProgramWindows, LooksInTheSystemAndWindowsDirectoriesBeforePath) {
    TempDirectory on_path("path");
    PathVariable path(on_path.text());
    on_path.touch("cmd.exe");
    EXPECT_EQ(show(resolved(u"cmd")), show(system_directory_text() + u"\\cmd.exe"));

    // A program of the Windows directory that the system directory lacks.
    std::u16string name;
    // Which programs sit only in the Windows directory depends on the installation, so several
    // known names are probed, and the test fails if none qualifies.
    for (const char16_t* candidate : {u"regedit", u"hh", u"winhlp32"}) {
        if (file_exists(windows_directory_text() + u"\\" + candidate + u".exe") &&
            !file_exists(system_directory_text() + u"\\" + candidate + u".exe")) {
            name = candidate;
            break;
        }
    }
    ASSERT_FALSE(name.empty()) << "no program found only in the Windows directory";
    on_path.touch(utf16_to_utf8(name).value() + ".exe");
    EXPECT_EQ(show(resolved(name)), show(windows_directory_text() + u"\\" + name + u".exe"));
}

// PATH holds an empty first entry, a doubled semicolon and a quoted entry with a semicolon in it,
// checking that entries are split and unquoted as in split_path_list.
TEST(ResolveProgramWindows, SearchesPathEntriesInOrder) {
    TempDirectory first("first"), second("second"), quoted("quoted");
    std::filesystem::create_directories(quoted.path() / "semi;colon");
    second.touch("plivand_only_on_path.exe");
    second.touch("plivand_tool.cmd");
    first.touch("plivand_both.exe");
    second.touch("plivand_both.exe");
    std::ofstream(quoted.path() / "semi;colon" / "plivand_quoted.exe").put('x');
    std::filesystem::create_directories(second.path() / "plivand_directory.exe");
    PathVariable path(u";" + first.text() + u";;" + second.text() + u";\"" + quoted.text() + u"\\semi;colon\"");

    EXPECT_EQ(show(resolved(u"plivand_only_on_path")), show(second.text() + u"\\plivand_only_on_path.exe"));
    EXPECT_EQ(show(resolved(u"plivand_both")), show(first.text() + u"\\plivand_both.exe"));
    EXPECT_EQ(show(resolved(u"plivand_tool.cmd")), show(second.text() + u"\\plivand_tool.cmd"));
    EXPECT_EQ(show(resolved(u"plivand_quoted")), show(quoted.text() + u"\\semi;colon\\plivand_quoted.exe"));
    // Existence is all that counts: a directory of that name is found too.
    EXPECT_EQ(show(resolved(u"plivand_directory")), show(second.text() + u"\\plivand_directory.exe"));
    EXPECT_EQ(show(resolved(u"plivand_nowhere")), show(u"error: program not found"));
    // Without the added ".exe" a name with a dot is not found as name.cmd.exe.
    EXPECT_EQ(show(resolved(u"plivand_only_on_path.cmd")), show(u"error: program not found"));
}

// PATH is first set empty and then removed altogether; resolution then still finds programs in the
// system directory.
TEST(ResolveProgramWindows, FindsAMissingPathVariableHarmless) {
    PathVariable path(u"");
    SetEnvironmentVariableW(L"PATH", nullptr);
    EXPECT_EQ(show(resolved(u"plivand_nowhere")), show(u"error: program not found"));
    EXPECT_EQ(show(resolved(u"cmd")), show(system_directory_text() + u"\\cmd.exe"));
}

// ".exe" is added only when that file exists. A path written with "/" keeps it, a verbatim prefix
// that is not needed is dropped, and a path into a missing directory is returned as given.
TEST(ResolveProgramWindows, AddsExeToPathsOnlyWhenThatExists) {
    TempDirectory dir("exe");
    dir.touch("tool.exe");
    dir.touch("tool.old.exe");
    const std::u16string base = dir.text() + u"\\";
    struct Case {
        std::u16string program, found;
    };
    const Case cases[] = {
        {base + u"tool", base + u"tool.exe"},
        {base + u"tool.old", base + u"tool.old.exe"},
        {base + u"tool.EXE", base + u"tool.EXE"},
        {base + u"missing", base + u"missing"},
        {dir.text() + u"/tool", dir.text() + u"/tool.exe"},  // a short drive path keeps its '/'
        {u"\\\\?\\" + base + u"tool", base + u"tool.exe"},  // a needless verbatim prefix goes
        {u"C:\\no-such-directory-of-plivand\\tool", u"C:\\no-such-directory-of-plivand\\tool"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(resolved(c.program)), show(c.found)) << show(c.program);
}

// A NUL after a directory part is refused with the path form's own text, while one in a bare name
// is refused by the lookup with the general text.
TEST(ResolveProgramWindows, RefusesProgramTextsWithTheirOwnTexts) {
    struct Case {
        std::u16string program;
        std::string text;
    };
    const Case cases[] = {
        {u"", "program path has no file name"},
        {u"C:\\tools\\", "program path has no file name"},
        {std::u16string(u"C:\\x\\to\0ol", 10), "strings passed to WinAPI cannot contain NULs"},
        {std::u16string(u"to\0ol", 5), "nul byte found in provided data"},
    };
    for (const Case& c : cases) {
        auto found = resolve_program(c.program);
        ASSERT_FALSE(found.ok()) << show(c.program);
        EXPECT_EQ(found.error().text, c.text) << show(c.program);
    }
}

// Relative paths gain the current directory, and "/" becomes "\". A verbatim path holding ".."
// keeps its prefix, since dropping the prefix would let ".." be resolved.
TEST(ToApiPathWindows, UsesTheSystemsFullPath) {
    wchar_t current[MAX_PATH];
    const std::u16string cwd(from_wide(current, GetCurrentDirectoryW(MAX_PATH, current)));
    const std::u16string base = cwd.ends_with(u'\\') ? cwd : cwd + u'\\';
    struct Case {
        std::u16string path, expected;
    };
    // The name is sized so that base plus name comes to exactly 250 units, and the expected result
    // shows that this length already gets the verbatim prefix.
    const std::u16string long_name(250 - base.size(), u'l');
    const Case cases[] = {
        {u"rel.exe", base + u"rel.exe"},
        {u"sub/rel.exe", base + u"sub\\rel.exe"},
        {u"C:\\x\\y.exe", u"C:\\x\\y.exe"},
        {u"\\\\?\\C:\\x\\y.exe", u"C:\\x\\y.exe"},
        {u"\\\\?\\C:\\x\\..\\y.exe", u"\\\\?\\C:\\x\\..\\y.exe"},
        {long_name, u"\\\\?\\" + base + long_name},
    };
    for (const Case& c : cases) {
        auto path = to_api_path(c.path);
        ASSERT_TRUE(path.ok()) << show(c.path) << ": " << path.error().text;
        EXPECT_EQ(show(path.value()), show(c.expected)) << show(c.path);
    }
}

// A batch name is judged on the full path name, which drops trailing dots and spaces, so
// "run.cmd." counts as a batch file unless it is written as a verbatim path. For a batch file, the
// command processor is cmd.exe in the system directory, and the script is the application text as
// given.
TEST(BatchLaunchWindows, SendsBatchFilesThroughTheCommandProcessor) {
    TempDirectory dir("batch");
    const std::u16string base = dir.text() + u"\\";
    struct Case {
        std::u16string application;
        bool batch;
    };
    const Case cases[] = {
        {base + u"run.cmd", true},
        {base + u"run.BAT", true},
        {base + u"run.cmd.", true},   // the full path name drops the trailing dot
        {base + u"run.cmd  ", true},  // and trailing spaces
        {u"\\\\?\\" + base + u"run.cmd.", false},  // a verbatim path is taken as it is
        {u"\\\\?\\" + base + u"run.cmd", true},
        {base + u"run.exe", false},
        {base + u"run.cmd.exe", false},
    };
    for (const Case& c : cases) {
        auto launch = batch_launch_for(c.application);
        ASSERT_TRUE(launch.ok()) << show(c.application) << ": " << launch.error().text;
        ASSERT_EQ(launch.value().has_value(), c.batch) << show(c.application);
        if (c.batch) {
            EXPECT_EQ(show(launch.value()->command_processor), show(system_directory_text() + u"\\cmd.exe"));
            EXPECT_EQ(show(launch.value()->script), show(c.application));
        }
    }
}

}  // namespace
