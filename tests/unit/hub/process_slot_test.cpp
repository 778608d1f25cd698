/*
 * Exercises the process slot, which holds at most one child program. start_child and stop_child
 * drive the slot, and the child's standard-error lines are copied into the shared log ring. Each
 * test runs a fixture program from a script of semicolon-separated commands, then looks in the
 * ring for lines carrying its own tag. An empty answer means success; a failed launch answers with
 * text that is logged as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/fixture_program.h"
#include "service/hub/log_ring.h"
#include "service/hub/process_slot.h"
#include "slot_test_support.h"

using namespace plivand;
using namespace plivand::test;

namespace {

// The slot and the ring belong to the whole test program: every test leaves the slot empty and
// recognises its own lines by a tag.
class ProcessSlotTest : public ::testing::Test {
protected:
    // Stopping before and after keeps a child left by a failed test from disturbing the next one;
    // an empty answer means the stop went through.
    void SetUp() override { ASSERT_EQ(stop_child(), ""); }
    void TearDown() override { EXPECT_EQ(stop_child(), ""); }

    static std::string writer() { return fixture_program("stderr_writer"); }
};

// Stopping with nothing held answers empty, however often it is repeated.
TEST_F(ProcessSlotTest, StopWithAnEmptySlotAnswersEmpty) {
    EXPECT_EQ(held_child_id(), std::nullopt);
    EXPECT_EQ(stop_child(), "");
    EXPECT_EQ(stop_child(), "");
    EXPECT_EQ(held_child_id(), std::nullopt);
}

TEST_F(ProcessSlotTest, LinesOfTheChildReachTheRingInOrder) {
    const std::string tag = unique_tag("order");
    ASSERT_EQ(start_child(writer(), "lines:5:" + tag + "-;sleep:600000"), "");
    ASSERT_TRUE(held_child_id().has_value());
    // Checking for the fifth line before comparing relies on the lines reaching the ring in order.
    ASSERT_TRUE(ring_has(tag + "-5"));
    const std::vector<std::string> expected = {tag + "-1", tag + "-2", tag + "-3", tag + "-4", tag + "-5"};
    EXPECT_EQ(entries_starting_with(tag + "-"), expected);
}

TEST_F(ProcessSlotTest, StartingAgainEndsTheRunningChildFirstAndKeepsItsLines) {
    const std::string tag = unique_tag("replace");
    ASSERT_EQ(start_child(writer(), "line:" + tag + " old;sleep:600000"), "");
    const auto old_child = held_child_id();
    ASSERT_TRUE(old_child.has_value());
    ASSERT_TRUE(ring_has(tag + " old"));

    // A second start ends the held child before launching, so the old child is gone and its line
    // stays ahead of the new one.
    ASSERT_EQ(start_child(writer(), "line:" + tag + " new;sleep:600000"), "");
    const auto new_child = held_child_id();
    ASSERT_TRUE(new_child.has_value());
    EXPECT_NE(*new_child, *old_child);
    EXPECT_FALSE(is_running(*old_child));
    EXPECT_TRUE(is_running(*new_child));
    ASSERT_TRUE(ring_has(tag + " new"));
    const std::vector<std::string> expected = {tag + " old", tag + " new"};
    EXPECT_EQ(entries_starting_with(tag), expected);
}

TEST_F(ProcessSlotTest, StopEndsTheChildAndASecondStopFindsNothing) {
    ASSERT_EQ(start_child(writer(), "sleep:600000"), "");
    const auto child = held_child_id();
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(stop_child(), "");
    EXPECT_FALSE(is_running(*child));
    EXPECT_EQ(held_child_id(), std::nullopt);
    EXPECT_EQ(stop_child(), "");
    EXPECT_EQ(held_child_id(), std::nullopt);
}

TEST_F(ProcessSlotTest, AChildThatEndedByItselfStaysUntilStopped) {
    const std::string tag = unique_tag("ended");
    ASSERT_EQ(start_child(writer(), "line:" + tag + ";exit:7"), "");
    const auto child = held_child_id();
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(wait_for_own_exit(*child), 7);
    // The slot still reports a child that ended by itself until stop_child clears it.
    EXPECT_EQ(held_child_id(), child);
    EXPECT_TRUE(ring_has(tag));
    EXPECT_EQ(stop_child(), "");
    EXPECT_EQ(held_child_id(), std::nullopt);
}

TEST_F(ProcessSlotTest, ALaunchFailureIsAnsweredLoggedAndLeavesTheSlotEmpty) {
    const std::string tag = unique_tag("failure");
    ASSERT_EQ(start_child(writer(), "line:" + tag + " before;sleep:600000"), "");
    const auto running = held_child_id();
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(ring_has(tag + " before"));

    // Names a program inside a directory that does not exist, so the launch fails at the system.
    const std::string missing = fixture_program("no-such-directory-" + tag) + "/tool";
    const std::string text = start_child(missing, "x");
    EXPECT_NE(text.find(" (os error "), std::string::npos) << text;
    EXPECT_EQ(held_child_id(), std::nullopt);
    // The failed start still ended the child that was running before it.
    EXPECT_FALSE(is_running(*running));
    // The entry is the answer followed by a line feed (entries are separated by one more).
    EXPECT_NE(logs_text().find("\n" + text + "\n"), std::string::npos);

    ASSERT_EQ(start_child(writer(), "line:" + tag + " after"), "");
    ASSERT_TRUE(ring_has(tag + " after"));
    const auto entries = ring_entries();
    const auto before = std::find(entries.begin(), entries.end(), tag + " before");
    ASSERT_NE(before, entries.end());
    ASSERT_LT(before + 2, entries.end());
    // The failure text sits between the old child's last line and the next child's first line.
    EXPECT_EQ(before[1], text);
    EXPECT_EQ(before[2], tag + " after");
}

TEST_F(ProcessSlotTest, AnEmptyArgumentStillReachesTheChild) {
    const auto count = [] {
        const auto entries = ring_entries();
        return std::count(entries.begin(), entries.end(), "empty argument, argc 2");
    };
    // Earlier tests share the ring, so this counts new matching entries rather than looking for
    // one.
    const auto before = count();
    ASSERT_EQ(start_child(writer(), ""), "");
    // The fixture reports argc 2, the program name plus the empty argument, so the empty string
    // was passed on rather than dropped.
    EXPECT_TRUE(eventually([&] { return count() == before + 1; }));
}

TEST_F(ProcessSlotTest, StandardOutputNeverReachesTheRing) {
    const std::string tag = unique_tag("stdout");
    ASSERT_EQ(start_child(writer(), "out:" + tag + " out;line:" + tag + " err;sleep:600000"), "");
    ASSERT_TRUE(ring_has(tag + " err"));
    // The out command writes to standard output, and only the standard-error line shows up.
    EXPECT_EQ(entries_starting_with(tag), std::vector<std::string>{tag + " err"});
}

// Spells each byte as two uppercase hex digits, high half first, so 0xFF becomes FF; raw bytes
// then travel in the script as plain text.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

TEST_F(ProcessSlotTest, ALineOfInvalidUtf8IsRepairedAndCaptureGoesOn) {
    const std::string tag = unique_tag("utf8");
    const std::string script = "line:" + tag + " before;raw:" + hex(tag + " bad \xFF\xC0 end\r\n") +
                               ";line:" + tag + " after;sleep:600000";
    ASSERT_EQ(start_child(writer(), script), "");
    ASSERT_TRUE(ring_has(tag + " after"));
    // Each invalid byte, 0xFF and 0xC0, becomes one U+FFFD replacement character, and the carriage
    // return and line feed that end the line are dropped.
    const std::vector<std::string> expected = {tag + " before", tag + " bad \xEF\xBF\xBD\xEF\xBF\xBD end",
                                               tag + " after"};
    EXPECT_EQ(entries_starting_with(tag), expected);
}

TEST_F(ProcessSlotTest, TheRingKeepsTheLastHundredLines) {
    const std::string tag = unique_tag("hundred");
    ASSERT_EQ(start_child(writer(), "lines:150:" + tag + "-;sleep:600000"), "");
    ASSERT_TRUE(ring_has(tag + "-150"));
    const auto entries = ring_entries();
    ASSERT_EQ(entries.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(entries[i], tag + "-" + std::to_string(51 + i));
}

TEST_F(ProcessSlotTest, AHugeLineIsOneEntry) {
    const std::string tag = unique_tag("huge");
    // fill:20000 writes a run of 20000 x characters, and the empty line command ends that line, so
    // the run becomes a single entry.
    ASSERT_EQ(start_child(writer(), "line:" + tag + ";fill:20000;line:;line:" + tag + " done"), "");
    ASSERT_TRUE(ring_has(tag + " done"));
    const auto entries = ring_entries();
    const auto at = std::find(entries.begin(), entries.end(), tag);
    ASSERT_LT(at + 2, entries.end());
    EXPECT_EQ(at[1], std::string(20000, 'x'));
    EXPECT_EQ(at[2], tag + " done");
}

TEST_F(ProcessSlotTest, OverlappingStartsLeaveOnlyTheHeldChildRunning) {
    constexpr int threads = 2, rounds = 8;
    std::vector<std::thread> starters;
    std::vector<std::string> answers(threads * rounds);
    for (int t = 0; t < threads; ++t)
        starters.emplace_back([&answers, t] {
            // Two threads each start a child eight times, overlapping; every start must answer
            // empty.
            for (int r = 0; r < rounds; ++r) answers[t * rounds + r] = start_child(writer(), "sleep:600000");
        });
    for (auto& starter : starters) starter.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, "");
    const auto held = held_child_id();
    ASSERT_TRUE(held.has_value());
    // Whatever the interleaving, exactly one fixture child survives, and it is the one the slot
    // holds.
    EXPECT_EQ(running_children(), std::vector<std::uint64_t>{*held});
    EXPECT_EQ(stop_child(), "");
    EXPECT_EQ(running_children(), std::vector<std::uint64_t>{});
}

}  // namespace
