/*
 * Tests LogRing and the process-wide ring behind log_ring, push_log and logs_text. The text gives
 * every entry a following line feed plus one more line feed between entries. The ring keeps only
 * its newest hundred entries and is unchanged by reading. Pushes from several threads arrive whole
 * and in each thread's order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "service/hub/log_ring.h"

using namespace plivand;

namespace {

std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        if (i > from) text += '\n';
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

TEST(LogRing, JoinsEntriesWithOneLineFeedBetween) {
    struct Case {
        std::vector<std::string> pushed;
        std::string text;
    };
    // Entries are stored as given, and an empty entry still gets its line feed. So {"a", "", "b"}
    // puts four line feeds between a and b, and a carriage return or an inner line feed is kept.
    const Case cases[] = {
        {{}, ""},
        {{"x"}, "x\n"},
        {{"alpha", "beta"}, "alpha\n\nbeta\n"},
        {{""}, "\n"},
        {{"a", "", "b"}, "a\n\n\n\nb\n"},
        {{"x\r"}, "x\r\n"},
        {{"two\nlines"}, "two\nlines\n"},
    };
    for (const Case& c : cases) {
        LogRing ring;
        for (const std::string& text : c.pushed) ring.push(text);
        EXPECT_EQ(ring.text(), c.text) << ::testing::PrintToString(c.pushed);
    }
}

TEST(LogRing, KeepsTheLastHundredEntries) {
    struct Case {
        int pushes, first_kept;
    };
    // With room for 100 entries, 250 pushes keep pushes 151 through 250.
    const Case cases[] = {{99, 1}, {100, 1}, {101, 2}, {250, 151}, {1000, 901}};
    for (const Case& c : cases) {
        LogRing ring;
        for (int i = 1; i <= c.pushes; ++i) ring.push("line " + std::to_string(i));
        EXPECT_EQ(ring.text(), numbered(c.first_kept, c.pushes)) << c.pushes << " pushes";
    }
}

TEST(LogRing, ReadingChangesNothing) {
    LogRing ring;
    ring.push("one");
    EXPECT_EQ(ring.text(), "one\n");
    EXPECT_EQ(ring.text(), "one\n");
}

TEST(LogRing, TakesConcurrentPushesWhole) {
    LogRing ring;
    constexpr int writers = 4, per_writer = 500;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&ring, w] {
            for (int i = 0; i < per_writer; ++i) ring.push("w" + std::to_string(w) + " " + std::to_string(i));
        });
    for (int i = 0; i < 200; ++i) {  // readers run alongside
        const std::string snapshot = ring.text();
        ASSERT_TRUE(snapshot.empty() || snapshot.back() == '\n');
    }
    for (auto& thread : threads) thread.join();
    // 100 whole entries, and each writer's entries in its own order.
    const std::string text = ring.text();
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        entries.push_back(text.substr(at, end - at));
        // Skips the entry's own line feed and the separator. This split only works because no
        // pushed entry holds a line feed.
        at = end + 2;
    }
    ASSERT_EQ(entries.size(), log_ring_capacity);
    // The last 100 pushes: of each writer present, a run of its pushes up to its last one.
    std::vector<int> last(writers, -1);
    for (const std::string& entry : entries) {
        // Entries read "wN i", so the writer is the single digit after w and the count starts at
        // offset 3.
        const int w = entry[1] - '0';
        const int i = std::stoi(entry.substr(3));
        if (last[w] >= 0) {
            EXPECT_EQ(i, last[w] + 1) << entry;
        }
        last[w] = i;
    }
    for (int w = 0; w < writers; ++w)
        if (last[w] >= 0) {
            EXPECT_EQ(last[w], per_writer - 1) << "writer " << w;
        }
}

TEST(LogRing, TheProcessRingIsOneAndShared) {
    EXPECT_EQ(&log_ring(), &log_ring());
    // The marker carries its own address, so it differs from other text in the shared ring.
    const std::string marker = "log ring marker " + std::to_string(reinterpret_cast<std::uintptr_t>(&marker));
    push_log(marker);
    EXPECT_NE(logs_text().find(marker + "\n"), std::string::npos);
}

}  // namespace
