#include <gtest/gtest.h>

#include <vector>

#include "http/connection_census.h"

using namespace plivand::http;

namespace {

// Replays a history of open counts (one per close) and returns the counts at which memory
// would be given back.
std::vector<std::size_t> releases_while_closing(std::size_t peak, std::size_t from, std::size_t to) {
    std::vector<std::size_t> at;
    for (std::size_t open = from; open-- > to;)
        if (burst_is_over(open, peak)) at.push_back(open);
    return at;
}

TEST(ConnectionCensus, GivesMemoryBackAsABurstWindsDown) {
    // Halving from 10,000 open: each release restarts the peak, until what is left is no burst.
    EXPECT_EQ(releases_while_closing(10000, 10000, 0),
              (std::vector<std::size_t>{5000, 2500, 1250, 625, 312, 156}));
}

TEST(ConnectionCensus, NeverForTheUsualFewConnections) {
    EXPECT_TRUE(releases_while_closing(burst_size - 1, burst_size - 1, 0).empty());
    EXPECT_TRUE(releases_while_closing(50, 50, 0).empty());
}

TEST(ConnectionCensus, NotWhileMostOfTheBurstIsStillOpen) {
    std::size_t peak = 1000;
    EXPECT_FALSE(burst_is_over(501, peak));
    EXPECT_EQ(peak, 1000u);
    EXPECT_TRUE(burst_is_over(500, peak));
    EXPECT_EQ(peak, 500u);
}

}  // namespace
