/*
 * Checks the HPACK static table against rows of RFC 7541 Appendix A, the static lookup, and the
 * dynamic table's accounting. Dynamic entries cost 32 bytes plus name and value, at(0) is the
 * newest, and inserting or lowering the maximum evicts from the oldest end until the total fits.
 */
#include "http/h2/hpack_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace plivand::http::h2 {
namespace {

TEST(HpackTables, StaticTableMatchesRfc7541AppendixA) {
    struct Row {
        std::size_t index;
        std::string_view name, value;
    };
    const Row rows[] = {
        {1, ":authority", ""},      {2, ":method", "GET"},      {7, ":scheme", "https"},
        {8, ":status", "200"},      {14, ":status", "500"},     {16, "accept-encoding", "gzip, deflate"},
        {28, "content-length", ""}, {31, "content-type", ""},   {33, "date", ""},
        {58, "user-agent", ""},     {61, "www-authenticate", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(static_entry(r.index).name, r.name) << "index " << r.index;
        EXPECT_EQ(static_entry(r.index).value, r.value) << "index " << r.index;
    }
}

TEST(HpackTables, FindStaticPrefersAFullMatch) {
    struct Case {
        std::string_view name, value;
        std::size_t index;
        bool value_matches;
    };
    // A full match returns its own index with value_matches; a name-only match returns the first
    // index with that name (8 for :status, whose 200 entry comes first); an unknown name gives 0.
    const Case cases[] = {
        {":status", "404", 13, true}, {":status", "418", 8, false}, {":path", "/index.html", 5, true},
        {"date", "today", 33, false}, {"x-unknown", "", 0, false},
    };
    for (const Case& c : cases) {
        const TableMatch m = find_static(c.name, c.value);
        EXPECT_EQ(m.index, c.index) << c.name << ": " << c.value;
        EXPECT_EQ(m.value_matches, c.value_matches) << c.name << ": " << c.value;
    }
}

TEST(HpackTables, DynamicTableEvictsOldestFirst) {
    DynamicTable table(100, 4096);
    table.insert("aa", "11");  // 36 bytes
    table.insert("bb", "22");  // 72
    EXPECT_EQ(table.size(), 72u);
    table.insert("cc", "33");  // would be 108: "aa" goes
    EXPECT_EQ(table.count(), 2u);
    EXPECT_EQ(table.size(), 72u);
    EXPECT_EQ(table.at(0).name, "cc");
    EXPECT_EQ(table.at(1).name, "bb");
    // find counts from 1 at the newest entry: bb sits at at(1) and is found as 2, cc at at(0) as
    // 1.
    EXPECT_EQ(table.find("bb", "22").index, 2u);
    EXPECT_TRUE(table.find("bb", "22").value_matches);
    EXPECT_EQ(table.find("cc", "other").index, 1u);
    EXPECT_FALSE(table.find("cc", "other").value_matches);
    // An evicted entry is not found at all: index 0.
    EXPECT_EQ(table.find("aa", "11").index, 0u);
}

TEST(HpackTables, OversizedEntryEmptiesTheTable) {
    DynamicTable table(100, 4096);
    table.insert("aa", "11");
    table.insert(std::string(40, 'n'), std::string(40, 'v'));  // 112 > 100
    // The oversized entry is not kept either, and the older aa is gone as well.
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.size(), 0u);
}

TEST(HpackTables, ShrinkingEvictsAndManyInsertsKeepOrder) {
    DynamicTable table(4096, 4096);
    // Names k890 to k999 cost 32 + 4 + 1 = 37 each; 110 of them take 4070 bytes and a 111th would
    // take 4107, so exactly the newest 110 remain.
    for (int i = 0; i < 1000; ++i) table.insert("k" + std::to_string(i), "v");
    // Each entry is 32 + name + 1: the newest ones that fit in 4096 bytes remain.
    std::size_t expected = 0;
    for (std::size_t i = 0; i < table.count(); ++i) {
        EXPECT_EQ(table.at(i).name, "k" + std::to_string(999 - i));
        expected += 32 + table.at(i).name.size() + 1;
    }
    EXPECT_EQ(table.size(), expected);
    EXPECT_LE(table.size(), 4096u);
    // k999 costs 37, which fits in 40; keeping the next one too would make 74, so one entry stays.
    table.set_max_size(40);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table.at(0).name, "k999");
    table.set_max_size(0);
    EXPECT_EQ(table.count(), 0u);
}

}  // namespace
}  // namespace plivand::http::h2
