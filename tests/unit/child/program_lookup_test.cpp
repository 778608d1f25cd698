/*
 * Tests the platform-neutral parts of program lookup: lacks_file_name, split_path_list,
 * bare_name_candidate, is_batch_file_name and find_program. find_program reaches the file system
 * only through a ProgramLookupHost of two callbacks, one that asks whether a path exists and one
 * that returns the search directories. FakeSystem answers both from fixed data and records each
 * existence query and the number of directory queries. The tests check that a bare name asks for
 * the directories exactly once and tries them in order, that a path with a directory part never
 * asks for them, and that unusable text is refused before either callback runs.
 */
#include <gtest/gtest.h>

#include <set>

#include "service/child/program_lookup.h"
#include "test_text.h"

using namespace plivand;
using test::show;

namespace {

TEST(ProgramLookup, KnowsWhenThereIsNoFileName) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"", true},
        {u"C:\\tools\\", true},
        {u"C:/tools/", true},
        {u"tool", false},
        {u"C:\\tools\\tool", false},
        {u"\\\\?\\C:\\tools\\", true},
        {u"\\\\?\\C:\\tools/", false},  // '/' is no separator in a verbatim path
    };
    // A trailing separator or an empty text leaves no file name. In a verbatim path only the
    // backslash counts as a separator, so "tools/" there is a file name.
    for (const auto& [program, lacks] : cases) EXPECT_EQ(lacks_file_name(program), lacks) << show(program);
}

// Quotes switch the protection of semicolons and are themselves dropped; empty entries are
// skipped, an unclosed quote runs to the end, and spaces are kept. For example "a\"b\"c;d" gives
// "abc" and "d".
TEST(ProgramLookup, SplitsPathAtUnquotedSemicolons) {
    struct Case {
        std::u16string value;
        std::vector<std::u16string> entries;
    };
    const Case cases[] = {
        {u"C:\\a;\"C:\\b;c\";;D:\\", {u"C:\\a", u"C:\\b;c", u"D:\\"}},
        {u"", {}},
        {u";;;", {}},
        {u"\"\"", {}},
        {u"one", {u"one"}},
        {u"a\"b\"c;d", {u"abc", u"d"}},
        {u"\"unclosed;x", {u"unclosed;x"}},
        {u" ; x ", {u" ", u" x "}},
    };
    for (const Case& c : cases) {
        const auto entries = split_path_list(c.value);
        ASSERT_EQ(entries.size(), c.entries.size()) << show(c.value);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(show(entries[i]), show(c.entries[i])) << show(c.value) << " entry " << i;
    }
}

// A separator is added only when the directory does not already end in one, and ".exe" is added
// only when the name has no dot, so "tool." and "a.b.c" stay as written.
TEST(ProgramLookup, FormsBareNameCandidates) {
    struct Case {
        std::u16string directory, name, candidate;
    };
    const Case cases[] = {
        {u"C:\\bin", u"tool", u"C:\\bin\\tool.exe"},
        {u"C:\\bin\\", u"tool", u"C:\\bin\\tool.exe"},
        {u"C:/bin/", u"tool", u"C:/bin/tool.exe"},
        {u"C:\\bin", u"tool.cmd", u"C:\\bin\\tool.cmd"},
        {u"C:\\bin", u"tool.", u"C:\\bin\\tool."},
        {u"C:\\bin", u"a.b.c", u"C:\\bin\\a.b.c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(bare_name_candidate(c.directory, c.name)), show(c.candidate))
            << show(c.directory) << " + " << show(c.name);
}

// The suffix match ignores case and must sit at the very end, so "run.bat " with a trailing space
// is no batch file, while ".cmd" alone is one.
TEST(ProgramLookup, RecognisesBatchFilesByName) {
    const std::pair<std::u16string, bool> cases[] = {
        {u"C:\\s\\run.bat", true}, {u"run.CMD", true},  {u"run.Bat", true},   {u"run.exe", false},
        {u"run.bat.exe", false},   {u"runbat", false},   {u"run.bat ", false}, {u".cmd", true},
    };
    for (const auto& [path, batch] : cases) EXPECT_EQ(is_batch_file_name(path), batch) << show(path);
}

// A file system of named files; records what was asked.
struct FakeSystem {
    FakeSystem(std::set<std::u16string> files, std::vector<std::u16string> directories)
        : files(std::move(files)), directories(std::move(directories)) {}

    std::set<std::u16string> files;
    std::vector<std::u16string> directories;
    int directory_queries = 0;
    std::vector<std::u16string> asked;

    // Both callbacks capture this, so the host must not outlive the FakeSystem or see it moved.
    // The directory callback returns a copy of the list each time.
    ProgramLookupHost host() {
        return ProgramLookupHost{
            [this](const std::u16string& path) {
                asked.push_back(path);
                return files.count(path) > 0;
            },
            [this] {
                ++directory_queries;
                return directories;
            },
        };
    }
};

// The trailing separator on the last entry checks that candidate forming adds none.
const std::vector<std::u16string> search_order = {u"C:\\own", u"C:\\windows\\system32", u"C:\\windows",
                                                  u"D:\\path1", u"D:\\path2\\"};

// The first directory in search_order that holds the candidate wins, and a missing file gives a
// not_found error. With "tool.cmd", C:\own\tool.cmd.exe is never tried, because a dotted name gets
// no ".exe".
TEST(FindProgram, SearchesTheDirectoriesInOrder) {
    struct Case {
        std::set<std::u16string> files;
        std::u16string program;
        std::u16string found;  // empty: "program not found"
    };
    const Case cases[] = {
        {{u"C:\\own\\tool.exe", u"C:\\windows\\system32\\tool.exe", u"D:\\path1\\tool.exe"}, u"tool",
         u"C:\\own\\tool.exe"},
        {{u"C:\\windows\\system32\\tool.exe", u"C:\\windows\\tool.exe"}, u"tool", u"C:\\windows\\system32\\tool.exe"},
        {{u"C:\\windows\\tool.exe", u"D:\\path1\\tool.exe"}, u"tool", u"C:\\windows\\tool.exe"},
        {{u"D:\\path1\\tool.exe", u"D:\\path2\\tool.exe"}, u"tool", u"D:\\path1\\tool.exe"},
        {{u"D:\\path2\\tool.exe"}, u"tool", u"D:\\path2\\tool.exe"},
        // A name with a dot is tried exactly as written.
        {{u"C:\\own\\tool.cmd.exe", u"D:\\path1\\tool.cmd"}, u"tool.cmd", u"D:\\path1\\tool.cmd"},
        {{u"C:\\own\\tool"}, u"tool", u""},
        {{}, u"tool", u""},
    };
    for (const Case& c : cases) {
        FakeSystem system{c.files, search_order};
        auto found = find_program(c.program, system.host());
        if (c.found.empty()) {
            ASSERT_FALSE(found.ok()) << show(c.program);
            EXPECT_EQ(found.error().kind, ErrorKind::not_found);
            EXPECT_EQ(found.error().text, "program not found");
        } else {
            ASSERT_TRUE(found.ok()) << show(c.program) << ": " << found.error().text;
            EXPECT_EQ(show(found.value()), show(c.found)) << show(c.program);
        }
        // Exactly one directory query is made, whether or not a program is found.
        EXPECT_EQ(system.directory_queries, 1);
    }
}

// The recorded queries end at the third candidate, so no directory after the first hit is probed.
TEST(FindProgram, StopsAtTheFirstExistingCandidate) {
    FakeSystem system{{u"C:\\windows\\tool.exe", u"D:\\path1\\tool.exe"}, search_order};
    ASSERT_TRUE(find_program(u"tool", system.host()).ok());
    const std::vector<std::u16string> asked = {u"C:\\own\\tool.exe", u"C:\\windows\\system32\\tool.exe",
                                               u"C:\\windows\\tool.exe"};
    EXPECT_EQ(system.asked, asked);
}

// With a directory part, ".exe" is added only when that file exists; otherwise the text is
// returned unchanged for creation to report. "tool.EXE" already ends in .exe in any case, so
// tool.EXE.exe is not chosen.
TEST(FindProgram, TakesPathsWithADirectoryPartAsTheyAre) {
    struct Case {
        std::set<std::u16string> files;
        std::u16string program;
        std::u16string found;
    };
    const Case cases[] = {
        {{u"C:\\x\\tool.exe"}, u"C:\\x\\tool", u"C:\\x\\tool.exe"},
        {{}, u"C:\\x\\tool", u"C:\\x\\tool"},  // missing: creation reports it
        {{u"C:\\x\\tool.EXE.exe"}, u"C:\\x\\tool.EXE", u"C:\\x\\tool.EXE"},  // ends in .exe already
        {{u"C:\\x\\tool.old.exe"}, u"C:\\x\\tool.old", u"C:\\x\\tool.old.exe"},
        {{u"C:\\x\\tool.old"}, u"C:\\x\\tool.old", u"C:\\x\\tool.old"},
        {{u"dir/tool.exe"}, u"dir/tool", u"dir/tool.exe"},
        {{u".\\tool.exe"}, u".\\tool", u".\\tool.exe"},
        {{}, u"C:\\x\\run.cmd", u"C:\\x\\run.cmd"},
    };
    for (const Case& c : cases) {
        FakeSystem system{c.files, search_order};
        auto found = find_program(c.program, system.host());
        ASSERT_TRUE(found.ok()) << show(c.program) << ": " << found.error().text;
        EXPECT_EQ(show(found.value()), show(c.found)) << show(c.program);
        EXPECT_EQ(system.directory_queries, 0) << show(c.program);
    }
}

// Each text is refused before the host is touched: no directory query and no existence check.
TEST(FindProgram, RefusesWhatCanNeverNameAProgram) {
    struct Case {
        std::u16string program;
        std::string text;
    };
    const Case cases[] = {
        {u"", "program path has no file name"},
        {u"C:\\tools\\", "program path has no file name"},
        {u"tools/", "program path has no file name"},
        {std::u16string(u"to\0ol", 5), "nul byte found in provided data"},
    };
    for (const Case& c : cases) {
        FakeSystem system{{}, search_order};
        auto found = find_program(c.program, system.host());
        ASSERT_FALSE(found.ok()) << show(c.program);
        EXPECT_EQ(found.error().kind, ErrorKind::invalid_input);
        EXPECT_EQ(found.error().text, c.text) << show(c.program);
        EXPECT_EQ(system.directory_queries, 0) << show(c.program);
        EXPECT_TRUE(system.asked.empty()) << show(c.program);
    }
}

// A NUL behind a directory part passes through unchanged and is refused later, when the path is
// formed, with that step's own text.
TEST(FindProgram, LeavesANulAfterADirectoryPartToThePathForm) {
    // The path form refuses it with its own text; the lookup passes the text on.
    FakeSystem system{{}, search_order};
    const std::u16string program(u"C:\\x\\to\0ol", 10);
    auto found = find_program(program, system.host());
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), program);
}

}  // namespace
