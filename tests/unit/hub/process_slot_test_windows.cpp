/*
 * Checks on Windows, run under Wine as batch_fixture shows, how the process slot starts children.
 * A replaced child is ended with exit code 1. Each lookup failure returns a fixed text, which also
 * becomes the newest log ring entry, and leaves nothing held. A bare name runs. Batch files run
 * through the command processor with their argument quoted.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "support/fixture_program.h"
#include "platform/utf.h"
#include "service/hub/process_slot.h"
#include "slot_test_support.h"

using namespace plivand;
using namespace plivand::test;

namespace {

class ProcessSlotWindows : public ::testing::Test {
protected:
    // Each test starts and ends with the shared slot empty, so a child left by one test is never
    // replaced by the next.
    void SetUp() override { ASSERT_EQ(stop_child(), ""); }
    void TearDown() override { EXPECT_EQ(stop_child(), ""); }
};

// The batch fixture in the source tree, as Wine shows it (the Unix root is drive Z:).
std::string batch_fixture() {
    // __FILE__ names this file, so the first ".." steps out of the file name and the next two out
    // of hub and unit: tests/unit/hub/x.cpp/../../../fixtures resolves to tests/fixtures.
    std::string path = std::string("Z:") + __FILE__ + "/../../../fixtures/echo_arg.cmd";
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

TEST_F(ProcessSlotWindows, EndsTheReplacedChildWithExitCodeOne) {
    ASSERT_EQ(start_child(fixture_program("stderr_writer"), "sleep:600000"), "");
    const auto old_child = held_child_id();
    ASSERT_TRUE(old_child.has_value());
    // The handle is opened before the replacement so the old child's exit code can still be read
    // after it has ended.
    HANDLE watch = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(*old_child));
    ASSERT_NE(watch, nullptr);
    ASSERT_EQ(start_child(fixture_program("stderr_writer"), "sleep:600000"), "");
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(watch, &code));
    EXPECT_EQ(code, 1u);
    CloseHandle(watch);
}

TEST_F(ProcessSlotWindows, AnswersLookupFailuresWithTheirTexts) {
    struct Case {
        std::string path, arg, text;
    };
    const Case cases[] = {
        {"", "x", "program path has no file name"},
        {"C:\\tools\\", "x", "program path has no file name"},
        {"plivand-nowhere-to-be-found", "x", "program not found"},
        {batch_fixture(), "a\nb", "batch file arguments are invalid"},
    };
    for (const Case& c : cases) {
        const std::string answer = start_child(c.path, c.arg);
        EXPECT_EQ(answer, c.text) << c.path;
        // The failure text must also be the newest entry in the ring, not only the returned
        // answer.
        EXPECT_EQ(ring_entries().back(), c.text) << c.path;
        EXPECT_EQ(held_child_id(), std::nullopt);
    }
}

TEST_F(ProcessSlotWindows, RunsABareNameFromItsOwnDirectory) {
    const std::string tag = unique_tag("bare");
    ASSERT_EQ(start_child("stderr_writer", "line:" + tag), "");
    EXPECT_TRUE(ring_has(tag));
}

TEST_F(ProcessSlotWindows, RunsBatchFilesThroughTheCommandProcessor) {
    const std::string tag = unique_tag("batch");
    ASSERT_EQ(start_child(batch_fixture(), tag + " with space"), "");
    // The script sees its argument quoted, as the command line carried it.
    EXPECT_TRUE(ring_has("arg=\"" + tag + " with space\""));
}

}  // namespace
