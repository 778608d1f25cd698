#include <gtest/gtest.h>

#include <array>

#include "support/fixture_program.h"
#include "service/child/child_process.h"

using namespace plivand;
using test::fixture_program;

namespace {

// Everything the child writes to standard error, up to the end of the stream.
std::string read_to_end(const OwnedHandle& end) {
    std::string all;
    std::array<char, 8192> buffer;
    for (;;) {
        auto n = read_pipe(end, buffer);
        if (!n.ok()) {
            ADD_FAILURE() << "read failed: " << n.error().text;
            return all;
        }
        if (n.value() == 0) return all;
        all.append(buffer.data(), n.value());
    }
}

struct Launched {
    std::string stderr_bytes;
};

// Launches the writer with one argument and reads its standard error to the end.
Launched run_writer(const std::string& arg) {
    auto child = create_child_process(fixture_program("stderr_writer"), arg);
    if (!child.ok()) {
        ADD_FAILURE() << "launch failed: " << child.error().text;
        return {};
    }
    OwnedHandle end = take_stderr_end(child.value());
    EXPECT_FALSE(child->stderr_end);
    Launched launched{read_to_end(end)};
    end_child_process(child.value());
    return launched;
}

TEST(ChildProcess, CarriesStandardErrorBytesExactly) {
    const std::string expected = "one\r\ntwo\n\xFF\xFE\nlast";
    EXPECT_EQ(run_writer("line:one\r;raw:74776F0AFFFE0A;raw:6C617374").stderr_bytes, expected);
}

TEST(ChildProcess, PassesExactlyOneArgumentUnchanged) {
    struct Case {
        std::string text;  // what the child is asked to write back
    };
    const Case cases[] = {
        {"plain"},
        {"with spaces  and\ttabs"},
        {"quotes \"inside\" and \"\"doubled\"\""},
        {"back\\slashes\\\\ before \\\"quote\\\\\" and at end\\\\"},
        {"percent %PATH% and ^caret & ampersand | pipe < >"},
        {"'single' $dollar `tick`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_writer("line:" + c.text).stderr_bytes, c.text + "\n") << c.text;
    }
    EXPECT_EQ(run_writer("").stderr_bytes, "empty argument, argc 2\n");
}

TEST(ChildProcess, DoesNotPipeStandardOutput) {
    EXPECT_EQ(run_writer("out:to stdout;line:to stderr").stderr_bytes, "to stderr\n");
}

TEST(ChildProcess, ReportsALargeWriteWhole) {
    const std::string bytes = run_writer("fill:200000;raw:0A").stderr_bytes;
    EXPECT_EQ(bytes, std::string(200000, 'x') + "\n");
}

TEST(ChildProcess, EndingWaitsForTheChild) {
    auto child = create_child_process(fixture_program("stderr_writer"), "line:ready;sleep:600000");
    ASSERT_TRUE(child.ok()) << child.error().text;
    OwnedHandle end = take_stderr_end(child.value());
    std::array<char, 64> buffer;
    auto first = read_pipe(end, buffer);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(std::string(buffer.data(), first.value()), "ready\n");
    end_child_process(child.value());
    // Once the child has ended, nobody holds the writing end: the stream ends.
    auto rest = read_pipe(end, buffer);
    ASSERT_TRUE(rest.ok()) << rest.error().text;
    EXPECT_EQ(rest.value(), 0u);
    // Ending it again changes nothing and does not block.
    end_child_process(child.value());
}

TEST(ChildProcess, EndingAnEmptyRecordTouchesNoProcess) {
    // Would end this test program (Windows) or its process group (POSIX) if it reached the system.
    end_child_process(ChildProcess{});
    SUCCEED();
}

TEST(ChildProcess, ReportsAMissingProgramFromTheLaunch) {
    const std::string missing = fixture_program("no-such-directory") + "/no-such-program";
    auto child = create_child_process(missing, "x");
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().kind, ErrorKind::system);
    EXPECT_NE(child.error().text.find(" (os error "), std::string::npos) << child.error().text;
    EXPECT_EQ(child.error().text.back(), ')') << child.error().text;
}

}  // namespace
