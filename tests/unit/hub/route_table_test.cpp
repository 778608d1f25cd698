/*
 * Tests three route-table helpers. The first finds the first path segment of a request target. The
 * second folds the refusals of several routes into one. The third turns a refusal into a
 * plain-text HTTP answer with fixed texts.
 */
#include <gtest/gtest.h>

#include "service/hub/route_table.h"

using namespace plivand;

TEST(RouteTable, FirstSegmentOfTheTargetPath) {
    struct Case {
        std::string_view target;
        std::string_view segment;
    };
    const Case cases[] = {
        {"/ping", "ping"},
        {"/ping/", "ping"},
        {"/ping/x/y", "ping"},
        {"/ping?x=1", "ping"},
        {"/ping?x=/y", "ping"},
        {"/PING", "PING"},
        {"//ping", ""},
        {"/pings", "pings"},
        {"/p%69ng", "p%69ng"},
        {"/", ""},
        {"*", "*"},
        {"ping", "ping"},  // no leading slash: matching starts at 0
        {"http://127.0.0.1:47890/ping/x", "ping"},
        {"http://127.0.0.1:47890", ""},
        {"http://127.0.0.1:47890?q", ""},
        {"HTTP://h/start", "start"},
    };
    // The two calls together drop a scheme and authority, matched without regard to case, and any
    // query. They then take the text after one leading slash up to the next slash, undecoded and
    // with its case kept. So //ping yields an empty segment, and so does an authority with no
    // path.
    for (const Case& c : cases)
        EXPECT_EQ(first_path_segment(target_path(c.target)), c.segment) << "target " << c.target;
}

// A held 405 gives way to any later refusal, even another 405; otherwise a later refusal replaces
// the held one only with a strictly higher status. Trace {405, 415, 405}: 415 replaces the first
// 405 and the last 405 doesn't beat 415, so status 415 with text "refusal 1" survives.
TEST(RouteTable, RefusalsReduceToOne) {
    struct Case {
        const char* name;
        std::vector<unsigned> statuses;  // in route order
        unsigned held;
        std::size_t held_index;  // which refusal's text survives
    };
    const Case cases[] = {
        {"a 405 gives way even to a 405", {405, 405, 405}, 405, 2},
        {"anything beats an earlier 405", {405, 415, 405}, 415, 1},
        {"a later 405 loses", {400, 405}, 400, 0},
        {"higher status wins", {400, 415}, 415, 1},
        {"lower status loses", {415, 400}, 415, 0},
        {"equal status stays with the earlier route", {400, 400}, 400, 0},
    };
    for (const Case& c : cases) {
        std::optional<Refusal> held;
        // held starts empty, so the first refusal is always taken.
        for (std::size_t i = 0; i < c.statuses.size(); ++i)
            hold_refusal(held, Refusal{c.statuses[i], "refusal " + std::to_string(i)});
        ASSERT_TRUE(held) << c.name;
        EXPECT_EQ(held->status, c.held) << c.name;
        EXPECT_EQ(held->text, "refusal " + std::to_string(c.held_index)) << c.name;
    }
}

// Read and decode failures keep their detail text after a fixed prefix; the other two refusals
// carry fixed texts only.
TEST(RouteTable, RefusalAnswersCarryTheFixedTexts) {
    const http::Answer answer = refusal_answer(method_mismatch());
    EXPECT_EQ(answer.status, 405u);
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, "HTTP method not allowed");
    EXPECT_EQ(unsupported_content_type().status, 415u);
    EXPECT_EQ(unsupported_content_type().text, "The request's content-type is not supported");
    EXPECT_EQ(body_read_failure("error reading a body from connection: x").text,
              "Request body read error: error reading a body from connection: x");
    EXPECT_EQ(body_decode_failure("EOF while parsing a value at line 1 column 0").text,
              "Request body deserialize error: EOF while parsing a value at line 1 column 0");
}
