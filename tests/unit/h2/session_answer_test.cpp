// Answers on a session: their header fields, and DATA sized by the client's windows and
// SETTINGS_MAX_FRAME_SIZE.
#include "http/h2/session.h"

#include <gtest/gtest.h>

#include "session_script.h"

namespace plivand::http::h2 {
namespace {

using namespace test;

// Concatenates, in send order, the payloads of every DATA frame on one stream. If `ended` is
// given, it ends up with the END_STREAM flag of the last such frame. It is left untouched when the
// stream sent no DATA, so callers seed it with the value that would make their check fail.
std::string data_of(const std::vector<SentFrame>& frames, std::uint32_t stream, bool* ended = nullptr) {
    std::string data;
    for (const SentFrame& f : frames) {
        if (!f.is(FrameType::data) || f.header.stream_id != stream) continue;
        data += f.payload;
        // Overwritten on each matching frame, so only the last DATA frame's flag counts.
        if (ended) *ended = (f.header.flags & flags::end_stream) != 0;
    }
    return data;
}

TEST(SessionAnswer, WritesStatusContentTypeLengthAndDateLast) {
    struct Case {
        std::string_view what;
        Fields request;
        unsigned status;
        std::string_view content_type;
        std::string body;
        Fields head;
        bool data_frames;
    };
    // Every expected header list ends with this same date value, so the session must write date as
    // its last field in all six cases.
    const std::string date(fixed_date());
    Fields head_request = get_request();
    // Turns a copy of the GET request into a HEAD request by replacing the value of its first
    // field.
    head_request[0].second = "HEAD";
    const Case cases[] = {
        {"a text answer", get_request(), 200, "text/plain; charset=utf-8", "pong\n",
         {{":status", "200"}, {"content-type", "text/plain; charset=utf-8"}, {"content-length", "5"}, {"date", date}},
         true},
        {"an empty answer", get_request(), 200, "text/plain; charset=utf-8", "",
         {{":status", "200"}, {"content-type", "text/plain; charset=utf-8"}, {"content-length", "0"}, {"date", date}},
         false},
        {"no content type", get_request(), 405, "", "nope",
         {{":status", "405"}, {"content-length", "4"}, {"date", date}}, true},
        {"an answer to HEAD", head_request, 200, "text/plain", "hidden",
         {{":status", "200"}, {"content-type", "text/plain"}, {"date", date}}, false},
        {"204", get_request(), 204, "", "", {{":status", "204"}, {"date", date}}, false},
        {"304 with a body to drop", get_request(), 304, "", "ignored", {{":status", "304"}, {"date", date}}, false},
    };
    // Each case runs on a fresh client. For HEAD, 204 and 304 the body is never sent, and only the
    // plain 200 and 405 cases get a content-length. The 405 case shows that an empty content type
    // leaves the field out.
    for (const Case& c : cases) {
        Client client;
        client.start();
        client.headers(1, c.request, true);
        client.answer_next(1, c.status, c.body, c.content_type);
        const std::vector<SentFrame> frames = client.output();
        ASSERT_FALSE(frames.empty()) << c.what;
        ASSERT_TRUE(frames[0].is(FrameType::headers)) << c.what;
        EXPECT_EQ(client.decode(frames[0]), c.head) << c.what;
        // END_STREAM rides on the HEADERS frame exactly when no DATA frame follows, as for the
        // empty body, HEAD, 204 and 304.
        EXPECT_EQ((frames[0].header.flags & flags::end_stream) != 0, !c.data_frames) << c.what;
        bool ended = false;
        // With no DATA frames, data_of returns an empty string and `ended` stays false, so `ended`
        // is checked only when DATA was expected.
        EXPECT_EQ(data_of(frames, 1, &ended), c.data_frames ? c.body : "") << c.what;
        if (c.data_frames) {
            EXPECT_TRUE(ended) << c.what;
        }
        // The request ended with its HEADERS, so once the answer ends the session keeps no stream.
        EXPECT_EQ(client.session.stream_count(), 0u) << c.what;
    }
}

// SETTINGS lowers only the stream window, to 10. The connection window stays at 65535, so the
// stream window alone limits the 100-byte body, which goes out as 10, then 30, then the last 60
// bytes.
TEST(SessionAnswer, SendsWithinTheStreamWindow) {
    Client c;
    c.start(setting(SettingId::initial_window_size, 10));
    c.headers(1, get_request(), true);
    c.answer_next(1, 200, std::string(100, 'a'));
    // Seeded true so that the check below fails unless a DATA frame without END_STREAM was seen.
    bool ended = true;
    EXPECT_EQ(data_of(c.output(), 1, &ended).size(), 10u);
    EXPECT_FALSE(ended);
    // With the stream window spent, nothing more leaves until the client grants credit.
    EXPECT_TRUE(c.output().empty());
    c.send(frame(FrameType::window_update, 0, 1, u32(30)));
    EXPECT_EQ(data_of(c.output(), 1, &ended).size(), 30u);
    EXPECT_FALSE(ended);
    c.send(frame(FrameType::window_update, 0, 1, u32(1000)));
    // A grant of 1000 is more than the 60 bytes left, so the rest goes out and the stream ends.
    EXPECT_EQ(data_of(c.output(), 1, &ended).size(), 60u);
    EXPECT_TRUE(ended);
    EXPECT_EQ(c.session.stream_count(), 0u);
}

// Both stream windows are 1 MiB, but SETTINGS does not touch the connection window, so the two
// 50000-byte bodies together are held to 65535 bytes.
TEST(SessionAnswer, SendsWithinTheConnectionWindow) {
    Client c;
    c.start(setting(SettingId::initial_window_size, 1 << 20));
    c.headers(1, get_request(), true);
    c.headers(3, get_request(), true);
    c.answer_next(1, 200, std::string(50000, 'a'));
    c.answer_next(3, 200, std::string(50000, 'b'));
    std::vector<SentFrame> frames = c.output();
    EXPECT_EQ(data_of(frames, 1).size() + data_of(frames, 3).size(), 65535u);
    c.send(frame(FrameType::window_update, 0, 0, u32(10000)));
    frames = c.output();
    EXPECT_EQ(data_of(frames, 1).size() + data_of(frames, 3).size(), 10000u);
    c.send(frame(FrameType::window_update, 0, 0, u32(100000)));
    frames = c.output();
    // After 65535 + 10000 = 75535 bytes, only 100000 - 75535 = 24465 bytes are left, which is less
    // than the grant.
    EXPECT_EQ(data_of(frames, 1).size() + data_of(frames, 3).size(), 100000u - 75535u);
    EXPECT_EQ(c.session.stream_count(), 0u);
}

TEST(SessionAnswer, SizesDataFramesByTheClientsMaxFrameSize) {
    // 16384 is the smallest SETTINGS_MAX_FRAME_SIZE allowed and 16777215 the largest. At the
    // largest, the whole 100000-byte body fits in one frame.
    for (const std::uint32_t max_frame : {16384u, 20000u, 16777215u}) {
        Client c;
        c.start(setting(SettingId::initial_window_size, 1 << 20) + setting(SettingId::max_frame_size, max_frame));
        // Raises the connection window to 65535 + 2^20, so neither window stops the 100000-byte
        // body.
        c.send(frame(FrameType::window_update, 0, 0, u32(1 << 20)));
        c.headers(1, get_request(), true);
        c.answer_next(1, 200, std::string(100000, 'z'));
        std::size_t total = 0, largest = 0;
        for (const SentFrame& f : c.output()) {
            if (!f.is(FrameType::data)) continue;
            total += f.payload.size();
            largest = std::max<std::size_t>(largest, f.payload.size());
        }
        EXPECT_EQ(total, 100000u) << max_frame;
        EXPECT_EQ(largest, std::min<std::size_t>(max_frame, 100000)) << max_frame;
    }
}

TEST(SessionAnswer, AppliesInitialWindowChangesToOpenStreams) {
    // RFC 9113 section 6.9.2, including a window driven below zero.
    Client c;
    c.start(setting(SettingId::initial_window_size, 0));
    c.headers(1, get_request(), true);
    c.answer_next(1, 200, "0123456789");
    std::vector<SentFrame> frames = c.output();
    EXPECT_EQ(data_of(frames, 1), "");
    // A new initial window shifts every open stream's window by the difference, here 0 to 3, so
    // three bytes go out.
    c.send(frame(FrameType::settings, 0, 0, setting(SettingId::initial_window_size, 3)));
    EXPECT_EQ(data_of(c.output(), 1), "012");
    c.send(frame(FrameType::settings, 0, 0, setting(SettingId::initial_window_size, 1)));  // window -2
    c.send(frame(FrameType::window_update, 0, 1, u32(2)));                                   // window 0
    EXPECT_EQ(data_of(c.output(), 1), "");
    c.send(frame(FrameType::window_update, 0, 1, u32(1)));
    // After sending "3" the stream window is back at 0, which the next step relies on.
    EXPECT_EQ(data_of(c.output(), 1), "3");
    // Several values in one frame are applied in order: 1 -> 100 -> 2 gives the stream one more byte.
    c.send(frame(FrameType::settings, 0, 0,
                 setting(SettingId::initial_window_size, 100) + setting(SettingId::initial_window_size, 2)));
    EXPECT_EQ(data_of(c.output(), 1), "4");
}

// The stream's window is pushed to exactly 2^31-1. Raising SETTINGS_INITIAL_WINDOW_SIZE from 65535
// to 65536 then adds 1, and the overflow must end the whole connection rather than the one stream.
TEST(SessionAnswer, RejectsAnInitialWindowThatOverflowsAStream) {
    Client c;
    c.start();
    // A POST without END_STREAM keeps stream 1 open, so the settings change still applies to it.
    c.headers(1, post_request(), false);
    c.send(frame(FrameType::window_update, 0, 1, u32(0x7fffffff - 65535)));  // exactly 2^31-1
    c.send(frame(FrameType::settings, 0, 0, setting(SettingId::initial_window_size, 65536)));
    const std::vector<SentFrame> frames = c.output();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().is(FrameType::goaway));
    EXPECT_EQ(frames.back().error_code(), ErrorCode::flow_control_error);
}

TEST(SessionAnswer, ServesConcurrentStreamsInAnyOrder) {
    Client c;
    c.start();
    for (std::uint32_t id : {1u, 3u, 5u}) c.headers(id, get_request("/s" + std::to_string(id)), true);
    std::vector<NewRequest> requests;
    while (std::optional<NewRequest> r = c.session.next_request()) requests.push_back(std::move(*r));
    ASSERT_EQ(requests.size(), 3u);
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        const RequestHead& head = it->head;
        // Answers in reverse, 5 then 3 then 1, and each body names its request's path, so a
        // mixed-up stream would show in the check below.
        c.session.answer(it->stream_id, 200, "text/plain", "answer to " + std::string(head.text(head.path)));
    }
    const std::vector<SentFrame> frames = c.output();
    for (std::uint32_t id : {1u, 3u, 5u}) EXPECT_EQ(data_of(frames, id), "answer to /s" + std::to_string(id));
    // The first answer out was stream 5's.
    EXPECT_EQ(frames[0].header.stream_id, 5u);
}

TEST(SessionAnswer, InterleavesLargeAnswers) {
    Client c;
    c.start(setting(SettingId::initial_window_size, 1 << 20));
    // Both windows are large enough that only frame size and scheduling shape the output.
    c.send(frame(FrameType::window_update, 0, 0, u32(1 << 20)));
    c.headers(1, get_request(), true);
    c.headers(3, get_request(), true);
    c.answer_next(1, 200, std::string(100000, '1'));
    c.answer_next(3, 200, std::string(100000, '3'));
    std::vector<std::uint32_t> order;
    for (const SentFrame& f : c.output())
        if (f.is(FrameType::data)) order.push_back(f.header.stream_id);
    // Each 100000-byte body needs seven frames at the default 16384-byte limit, so at least four
    // DATA frames appear. The first three must alternate between the streams rather than finishing
    // one body first.
    ASSERT_GE(order.size(), 4u);
    EXPECT_NE(order[0], order[1]);
    EXPECT_NE(order[1], order[2]);
}

TEST(SessionAnswer, StopsSendingWhenTheClientResets) {
    Client c;
    // A window of 5 lets out only part of the 100-byte body before the reset.
    c.start(setting(SettingId::initial_window_size, 5));
    c.headers(1, get_request(), true);
    c.answer_next(1, 200, std::string(100, 'x'));
    EXPECT_EQ(data_of(c.output(), 1).size(), 5u);
    // Code 8 is CANCEL in RFC 9113.
    c.send(frame(FrameType::rst_stream, 0, 1, u32(8)));
    c.send(frame(FrameType::window_update, 0, 1, u32(100)));  // after its RST: our stream error
    const std::vector<SentFrame> frames = c.output();
    // Even with 100 bytes of new credit, nothing more goes out for the reset stream, and it is
    // dropped.
    EXPECT_EQ(data_of(frames, 1), "");
    EXPECT_EQ(c.session.stream_count(), 0u);
}

// A header table size of 0 stops the encoder from keeping any entries.
TEST(SessionAnswer, HonoursTheClientsHeaderTableSize) {
    Client c;
    c.start(setting(SettingId::header_table_size, 0));
    for (std::uint32_t id : {1u, 3u}) {
        c.headers(id, get_request(), true);
        c.answer_next(id, 200, "x", "application/json");
        const std::vector<SentFrame> frames = c.output();
        ASSERT_TRUE(frames[0].is(FrameType::headers));
        if (id == 1) {
            // 0x20 is an HPACK dynamic table size update to 0. It is expected only in the first
            // header block after the change.
            EXPECT_EQ(frames[0].payload[0], '\x20');  // the size update opens the block
        }
        EXPECT_EQ(c.decode(frames[0])[1], (std::pair<std::string, std::string>{"content-type", "application/json"}));
        // The client's decoder table stays empty after both answers, so the encoder inserted
        // nothing.
        EXPECT_EQ(c.decoder.table().count(), 0u);
    }
}

TEST(SessionAnswer, IndexesRepeatedFieldsForLaterAnswers) {
    Client c;
    c.start();
    std::size_t first_size = 0;
    for (std::uint32_t id : {1u, 3u}) {
        c.headers(id, get_request(), true);
        c.answer_next(id, 200, "pong\n");
        const std::vector<SentFrame> frames = c.output();
        // Both answers carry the same four fields, and the date is fixed, so the second can refer
        // to entries the first added.
        EXPECT_EQ(c.decode(frames[0]).size(), 4u);
        if (id == 1) {
            first_size = frames[0].payload.size();
        } else {
            // The second block is one byte per field, so each field came from the table.
            EXPECT_EQ(frames[0].payload.size(), 4u);  // four indexed fields
        }
    }
    // The first block spells its fields out as literals.
    EXPECT_GT(first_size, 20u);
}

}  // namespace
}  // namespace plivand::http::h2
