/*
 * Checks on POSIX that the process slot reaps the children it ends. A child that exited on its own
 * stays unreaped while held, and is reaped when start_child replaces it. A child ended by
 * stop_child is reaped by that call. A bare program name that can't be found returns the system's
 * error text, which is also logged, and nothing is held.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>

#include "support/fixture_program.h"
#include "service/hub/process_slot.h"
#include "slot_test_support.h"

using namespace plivand;
using namespace plivand::test;

namespace {

// True once waitpid with WNOHANG fails with ECHILD, meaning id is no longer a child this process
// can wait for.
bool reaped(std::uint64_t id) {
    int status = 0;
    return ::waitpid(static_cast<pid_t>(id), &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ProcessSlotPosix, ReapsEveryChildItEnds) {
    ASSERT_EQ(stop_child(), "");
    ASSERT_EQ(start_child(fixture_program("stderr_writer"), "exit:0"), "");
    const auto ended_by_itself = held_child_id();
    ASSERT_TRUE(ended_by_itself.has_value());
    EXPECT_EQ(wait_for_own_exit(*ended_by_itself), 0);
    EXPECT_FALSE(reaped(*ended_by_itself));  // the slot still holds it

    ASSERT_EQ(start_child(fixture_program("stderr_writer"), "sleep:600000"), "");
    const auto replaced = held_child_id();
    EXPECT_TRUE(reaped(*ended_by_itself));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(stop_child(), "");
    EXPECT_TRUE(reaped(*replaced));
}

TEST(ProcessSlotPosix, LooksBareNamesUpThroughPath) {
    ASSERT_EQ(stop_child(), "");
    const std::string text = start_child("no-such-program-of-plivand", "x");
    EXPECT_EQ(text, "No such file or directory (os error 2)");
    EXPECT_EQ(held_child_id(), std::nullopt);
    EXPECT_TRUE(ring_has(text));
}

}  // namespace
