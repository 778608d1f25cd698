#include <gtest/gtest.h>

#include "service/child/command_line.h"
#include "test_text.h"

using namespace plivand;
using test::show;

namespace {

struct LineCase {
    std::u16string arg;
    std::u16string expected;
};

TEST(BuildCommandLine, QuotesAndEscapesTheArgument) {
    const LineCase cases[] = {
        // The documented table, program text P.
        {u"", u"\"P\" \"\""},
        {u"a b", u"\"P\" \"a b\""},
        {u"a\"b", u"\"P\" a\\\"b"},
        {u"x\\\"y", u"\"P\" x\\\\\\\"y"},
        {u"C:\\my dir\\", u"\"P\" \"C:\\my dir\\\\\""},
        {u"C:\\dir\\", u"\"P\" C:\\dir\\"},
        // Further rows.
        {u"plain", u"\"P\" plain"},
        {u"a\tb", u"\"P\" \"a\tb\""},
        {u"\"", u"\"P\" \\\""},
        {u" \"", u"\"P\" \" \\\"\""},
        {u"\\\\\"", u"\"P\" \\\\\\\\\\\""},          // two backslashes before a quote: 2n+1 = 5
        {u"a\\\\b", u"\"P\" a\\\\b"},                  // backslashes before a letter stay as they are
        {u"a b\\\\", u"\"P\" \"a b\\\\\\\\\""},        // trailing run doubled before the closing quote
        {u"\\ \\", u"\"P\" \"\\ \\\\\""},
        {u"caf\u00e9 \u20ac", u"\"P\" \"caf\u00e9 \u20ac\""},
        {u"line\nfeed", u"\"P\" line\nfeed"},          // only spaces and tabs ask for quotes
    };
    for (const LineCase& c : cases) {
        auto line = build_command_line(u"P", c.arg);
        ASSERT_TRUE(line.ok()) << "arg " << show(c.arg);
        EXPECT_EQ(show(line.value()), show(c.expected)) << "arg " << show(c.arg);
    }
}

TEST(BuildCommandLine, WritesTheProgramTextVerbatim) {
    auto line = build_command_line(u"C:\\x\\tool", u"a");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(show(line.value()), show(u"\"C:\\x\\tool\" a"));
    line = build_command_line(u"dir with space/t\"ool", u"");
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(show(line.value()), show(u"\"dir with space/t\"ool\" \"\""));
}

TEST(BuildCommandLine, RefusesNulInTheArgument) {
    auto line = build_command_line(u"P", std::u16string(u"a\0b", 3));
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().kind, ErrorKind::invalid_input);
    EXPECT_EQ(line.error().text, "nul byte found in provided data");
}

TEST(BuildBatchCommandLine, QuotesAndEscapesForTheCommandProcessor) {
    const std::u16string head = u"cmd.exe /e:ON /v:OFF /d /c \"\"C:\\s\\run.bat\" ";
    const LineCase cases[] = {
        // The documented examples.
        {u"50% \"x\"", head + u"\"50%%cd:~,% \"\"x\"\"\"\""},
        {u"", head + u"\"\"\""},
        // Safe characters only: no quotes.
        {u"abc123", head + u"abc123\""},
        {u"#$*+-./:?@\\_x", head + u"#$*+-./:?@\\_x\""},
        {u"\u00a0\u00e9\u20ac", head + u"\u00a0\u00e9\u20ac\""},
        // Any unsafe character asks for quotes.
        {u"a b", head + u"\"a b\"\""},
        {u"a&b", head + u"\"a&b\"\""},
        {u"a,b", head + u"\"a,b\"\""},
        {u"a\u0085b", head + u"\"a\u0085b\"\""},
        {u"a\u007fb", head + u"\"a\u007fb\"\""},
        {u"a\tb", head + u"\"a\tb\"\""},
        // A trailing backslash asks for quotes and is doubled before the closing one.
        {u"dir\\", head + u"\"dir\\\\\"\""},
        // Backslashes before a quote are written again, then the quote is doubled.
        {u"a\\\"b", head + u"\"a\\\\\"\"b\"\""},
        {u"%PATH%", head + u"\"%%cd:~,%PATH%%cd:~,%\"\""},
        {u"\\%\\", head + u"\"\\%%cd:~,%\\\\\"\""},
    };
    for (const LineCase& c : cases) {
        auto line = build_batch_command_line(u"C:\\s\\run.bat", c.arg);
        ASSERT_TRUE(line.ok()) << "arg " << show(c.arg);
        EXPECT_EQ(show(line.value()), show(c.expected)) << "arg " << show(c.arg);
    }
}

TEST(BuildBatchCommandLine, StartsWithTheFixedCommandProcessorText) {
    auto line = build_batch_command_line(u"s.cmd", u"x");
    ASSERT_TRUE(line.ok());
    const std::u16string fixed = u"cmd.exe /e:ON /v:OFF /d /c ";
    EXPECT_EQ(fixed.size(), 27u);
    EXPECT_TRUE(line.value().starts_with(fixed + u"\"\"s.cmd\" x\""));
}

TEST(BuildBatchCommandLine, RefusesWhatCannotReachTheScriptIntact) {
    struct Case {
        std::u16string script;
        std::u16string arg;
        std::string text;
    };
    const std::string bad_script = "Windows file names may not contain `\"` or end with `\\`";
    const Case cases[] = {
        {u"C:\\a\"b.bat", u"x", bad_script},
        {u"C:\\dir\\", u"x", bad_script},
        {u"C:\\s.bat", u"a\rb", "batch file arguments are invalid"},
        {u"C:\\s.bat", u"a\nb", "batch file arguments are invalid"},
        {u"C:\\s.bat", std::u16string(u"a\0b", 3), "nul byte found in provided data"},
        // The line-break test comes first.
        {u"C:\\s.bat", std::u16string(u"\0\n", 2), "batch file arguments are invalid"},
        // The script is checked before the argument.
        {u"C:\\dir\\", u"\n", bad_script},
    };
    for (const Case& c : cases) {
        auto line = build_batch_command_line(c.script, c.arg);
        ASSERT_FALSE(line.ok()) << show(c.script) << " / " << show(c.arg);
        EXPECT_EQ(line.error().kind, ErrorKind::invalid_input);
        EXPECT_EQ(line.error().text, c.text) << show(c.script) << " / " << show(c.arg);
    }
    // A line feed is fine for a program, just not for a batch file.
    EXPECT_TRUE(build_command_line(u"P", u"a\nb").ok());
}

}  // namespace
