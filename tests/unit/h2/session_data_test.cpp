// Request bodies on a session: DATA frames, the windows we give back, content-length, and
// DATA, WINDOW_UPDATE and RST_STREAM on streams in each state.
#include "http/h2/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "session_script.h"

namespace plivand::http::h2 {
namespace {

using namespace test;

// Sums the WINDOW_UPDATE increments per stream.
std::map<std::uint32_t, std::uint64_t> window_updates(const std::vector<SentFrame>& frames) {
    // Stream 0 collects the connection's increments. u32_at(0) reads each frame's 4-byte
    // increment.
    std::map<std::uint32_t, std::uint64_t> sums;
    for (const SentFrame& f : frames)
        if (f.is(FrameType::window_update)) sums[f.header.stream_id] += f.u32_at(0);
    return sums;
}

// Plays a client that keeps to the windows the session grants. It sends 16384-byte frames while
// both windows allow, and otherwise lets the handler read and collects the WINDOW_UPDATEs that
// reading causes.
TEST(SessionData, ReceivesALargeBodyWithinTheWindowsItGives) {
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    ASSERT_TRUE(c.session.next_request().has_value());

    const std::size_t total = 5 * 1024 * 1024 + 123;
    std::string sent_body;
    for (std::size_t i = 0; i < total; ++i) sent_body.push_back(static_cast<char>('a' + i % 26));
    // The client may send what our SETTINGS and WINDOW_UPDATE allowed.
    std::int64_t stream_window = 1048576, connection_window = 1048576;
    std::size_t sent = 0, frames_sent = 0;
    std::uint64_t stream_credit = 0, connection_credit = 0;
    std::string received;
    while (sent < total) {
        // Full 16384-byte frames, the default maximum, then a last short frame of 123 bytes.
        const std::size_t n = std::min<std::size_t>({16384, total - sent});
        // A frame goes out only if both windows cover all of it; partial frames are never sent.
        if (stream_window >= static_cast<std::int64_t>(n) && connection_window >= static_cast<std::int64_t>(n)) {
            c.data(1, std::string_view(sent_body).substr(sent, n), sent + n == total);
            sent += n;
            ++frames_sent;
            stream_window -= n;
            connection_window -= n;
            continue;
        }
        // Blocked: the handler reads, and the windows come back.
        ASSERT_EQ(c.session.read_body(1, received), BodyProgress::more_to_come);
        const auto credit = window_updates(c.output());
        // Without credit the loop would spin forever, so a read that frees nothing fails the test
        // here.
        ASSERT_FALSE(credit.empty()) << "stalled after " << sent << " bytes";
        if (credit.count(1)) stream_window += credit.at(1), stream_credit += credit.at(1);
        if (credit.count(0)) connection_window += credit.at(0), connection_credit += credit.at(0);
    }
    EXPECT_EQ(c.session.read_body(1, received), BodyProgress::complete);
    EXPECT_EQ(received.size(), total);
    EXPECT_TRUE(received == sent_body);
    // (5 MiB + 123) / 16384 gives 320 full frames plus one of 123 bytes, so 321 frames.
    EXPECT_GT(frames_sent, 300u);
    // Everything past the first 1 MiB could only have been sent on credit the session gave back.
    EXPECT_GE(stream_credit, total - 1048576);
    EXPECT_GE(connection_credit, total - 1048576);
    // The body ended, but the connection stays open.
    EXPECT_FALSE(c.session.finished());
}

TEST(SessionData, OneUnreadBodyDoesNotBlockTheConnectionWindow) {
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    c.headers(3, post_request(), false);
    const std::string chunk(16384, 'x');
    // 64 × 16384 = 1048576 bytes, which uses up stream 1's whole window.
    for (int i = 0; i < 64; ++i) c.data(1, chunk, false);  // 1 MiB that nobody reads
    const auto credit = window_updates(c.output());
    ASSERT_TRUE(credit.count(0));
    EXPECT_GE(credit.at(0), 1048576u / 2);  // so stream 3 can still be sent
    EXPECT_FALSE(credit.count(1));          // but stream 1 waits for its reader
    // 32 × 16384 = 524288 bytes can only fit within the connection credit given back above.
    for (int i = 0; i < 32; ++i) c.data(3, chunk, false);
    EXPECT_FALSE(c.session.finished());
    // Stream 1 got no credit, so one more byte overflows its window. That is a stream error, so
    // stream 3 is left alone.
    c.data(1, "x", false);  // beyond what stream 1 was given
    c.ping();
    const std::vector<SentFrame> frames = c.output();
    const SentFrame* rst = find_frame(frames, FrameType::rst_stream, 1);
    ASSERT_NE(rst, nullptr);
    EXPECT_EQ(rst->error_code(), ErrorCode::flow_control_error);
    EXPECT_EQ(find_frame(frames, FrameType::rst_stream, 3), nullptr);
}

TEST(SessionData, DropsWhatTheHandlerLeftUnreadAndKeepsCrediting) {
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    const std::string chunk(16384, 'x');
    // 40 × 16384 = 655360 bytes are buffered and never read.
    for (int i = 0; i < 40; ++i) c.data(1, chunk, false);
    // Discards the frames sent while receiving, so only the answer's frames are checked next.
    c.output();
    c.answer_next(1, 404, "not here");
    std::vector<SentFrame> frames = c.output();
    ASSERT_TRUE(frames[0].is(FrameType::headers));
    // The 640 KiB left unread are given back so the client can finish its request.
    EXPECT_GE(window_updates(frames)[1], 40u * 16384);
    // 100 more chunks are 1638400 bytes. Stream 1 had 1048576 - 655360 = 393216 bytes left plus
    // the 655360 given back, 1 MiB in all, so this only passes if the session keeps crediting the
    // dropped data as it arrives.
    for (int i = 0; i < 100; ++i) c.data(1, chunk, false);
    c.data(1, "end", true);
    c.ping();
    frames = c.output();
    EXPECT_EQ(find_frame(frames, FrameType::rst_stream, 1), nullptr);
    EXPECT_EQ(find_frame(frames, FrameType::goaway), nullptr);
    // Our answer had already ended our side, so the client's END_STREAM closes the stream.
    EXPECT_EQ(c.session.stream_count(), 0u);
}

TEST(SessionData, GivesPaddingBackAtOnce) {
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    ASSERT_TRUE(c.session.next_request().has_value());
    // 2100 frames of 256 bytes: one byte of data, the rest pad length and padding. The
    // padding alone is past half the stream window, so some of it must come back unread.
    const std::string padded = "\xfe" + std::string("d") + std::string(254, '\0');
    for (int i = 0; i < 2100; ++i) c.send(frame(FrameType::data, flags::padded, 1, padded));
    const auto credit = window_updates(c.output());
    ASSERT_TRUE(credit.count(1));
    EXPECT_GE(credit.at(1), 1048576u / 2);
    // At most the pad length byte and padding, 255 per frame, come back; the unread data bytes do
    // not.
    EXPECT_LE(credit.at(1), 2100u * 255);
    std::string body;
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::more_to_come);
    // Only the data bytes reach the body, never the padding.
    EXPECT_EQ(body, std::string(2100, 'd'));
}

TEST(SessionData, SendsAnInterimContinueOnFirstRead) {
    Client c;
    c.start();
    Fields fields = post_request();
    fields.emplace_back("expect", "100-continue");
    c.headers(1, fields, false);
    ASSERT_TRUE(c.session.next_request().has_value());
    // Even with expect: 100-continue, the interim answer waits until the handler first reads.
    EXPECT_TRUE(c.output().empty());  // nothing until the handler reads
    std::string body;
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::more_to_come);
    std::vector<SentFrame> frames = c.output();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].is(FrameType::headers));
    // The 100 is interim, so it must not end the stream.
    EXPECT_EQ(frames[0].header.flags & flags::end_stream, 0);
    EXPECT_EQ(c.decode(frames[0]), (Fields{{":status", "100"}}));
    // Nothing has arrived since the read, so there is no news for the handler.
    EXPECT_FALSE(c.session.body_has_news(1));
    c.data(1, "{}", true);
    EXPECT_TRUE(c.session.body_has_news(1));
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::complete);
    EXPECT_EQ(body, "{}");
    EXPECT_TRUE(c.output().empty());  // only once
}

TEST(SessionData, ReportsHowABodyEnded) {
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    c.headers(3, post_request(), false);
    ASSERT_TRUE(c.session.next_request().has_value());
    ASSERT_TRUE(c.session.next_request().has_value());
    c.data(1, "partial", false);
    c.send(frame(FrameType::rst_stream, 0, 1, u32(8)));
    // An increment of 0 on an open stream is answered with our RST_STREAM, which read_body reports
    // as stream_error, not as a client reset.
    c.send(frame(FrameType::window_update, 0, 3, u32(0)));  // a stream error of ours
    std::string body;
    // A reset counts as news even though the body never completed.
    EXPECT_TRUE(c.session.body_has_news(1));
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::reset_by_client);
    EXPECT_EQ(c.session.read_body(3, body), BodyProgress::stream_error);
    // The handlers' late answers go nowhere, and the streams are forgotten.
    c.output();
    // Content type "" and body "late". The client reset stream 1, so nothing is written.
    c.session.answer(1, 200, "", "late");
    c.session.abandon(3);
    EXPECT_TRUE(c.output().empty());
    EXPECT_EQ(c.session.stream_count(), 0u);
}

// kind selects the check: a GOAWAY with code, an RST_STREAM with code on stream_id, or no error
// frame at all. stream_id matters only for the stream kind.
struct Case {
    std::string_view what;
    std::function<void(Client&)> script;
    enum { connection, stream, none } kind;
    ErrorCode code;
    std::uint32_t stream_id;
};

TEST(SessionData, AppliesTheStreamStateRulesOfRfc9113Section5_1) {
    const Case cases[] = {
        {"DATA on an idle stream", [](Client& c) { c.data(1, "test", true); }, Case::connection,
         ErrorCode::protocol_error, 0},
        {"DATA on stream 0", [](Client& c) { c.data(0, "test", true); }, Case::connection, ErrorCode::protocol_error, 0},
        {"DATA with padding as long as the payload",
         [](Client& c) {
             c.headers(1, post_request(), false);
             // Pad length 3 with only 2 bytes after it means the padding is not shorter than the
             // payload.
             c.send(frame(FrameType::data, flags::padded, 1, "\x03" "ab"));
         },
         Case::connection, ErrorCode::protocol_error, 0},
        {"RST_STREAM on an idle stream", [](Client& c) { c.send(frame(FrameType::rst_stream, 0, 1, u32(8))); },
         Case::connection, ErrorCode::protocol_error, 0},
        {"RST_STREAM of 3 bytes",
         [](Client& c) {
             c.headers(1, post_request(), false);
             // RST_STREAM must carry exactly 4 bytes.
             c.send(frame(FrameType::rst_stream, 0, 1, "abc"));
         },
         Case::connection, ErrorCode::frame_size_error, 0},
        {"WINDOW_UPDATE on an idle stream", [](Client& c) { c.send(frame(FrameType::window_update, 0, 1, u32(100))); },
         Case::connection, ErrorCode::protocol_error, 0},
        {"DATA after both END_STREAMs",
         [](Client& c) {
             c.headers(1, get_request(), true);
             // Default arguments; the GET was ended, so after this answer both sides have ended
             // stream 1.
             c.answer_next(1);
             c.output();
             c.data(1, "test", true);
         },
         Case::connection, ErrorCode::stream_closed, 0},
        {"DATA on a stream skipped over (implicitly closed)",
         [](Client& c) {
             // Opening stream 5 skips over stream 3, which is then closed without ever being used.
             c.headers(5, post_request(), false);
             c.data(3, "test", true);
         },
         Case::connection, ErrorCode::stream_closed, 0},
        {"DATA on a half-closed (remote) stream",
         [](Client& c) {
             c.headers(1, get_request(), true);
             // The GET already ended the client's side, so this DATA is only a stream error.
             c.data(1, "test", true);
         },
         Case::stream, ErrorCode::stream_closed, 1},
        {"DATA after the client's RST_STREAM",
         [](Client& c) {
             c.headers(1, post_request(), false);
             c.send(frame(FrameType::rst_stream, 0, 1, u32(8)));
             c.data(1, "test", true);
         },
         Case::stream, ErrorCode::stream_closed, 1},
        {"more DATA than content-length",
         [](Client& c) {
             Fields f = post_request();
             f.emplace_back("content-length", "1");
             c.headers(1, f, false);
             // 4 bytes against a declared length of 1.
             c.data(1, "test", true);
         },
         Case::stream, ErrorCode::protocol_error, 1},
        {"content-length passed over several frames",
         [](Client& c) {
             Fields f = post_request();
             f.emplace_back("content-length", "5");
             c.headers(1, f, false);
             c.data(1, "test", false);
             // The first frame's 4 bytes are within 5; the second brings the total to 8.
             c.data(1, "test", true);
         },
         Case::stream, ErrorCode::protocol_error, 1},
        {"less DATA than content-length",
         [](Client& c) {
             Fields f = post_request();
             f.emplace_back("content-length", "10");
             c.headers(1, f, false);
             c.data(1, "test", true);
         },
         Case::stream, ErrorCode::protocol_error, 1},
        {"less DATA than content-length, ended by trailers",
         [](Client& c) {
             Fields f = post_request();
             f.emplace_back("content-length", "10");
             c.headers(1, f, false);
             c.data(1, "test", false);
             // Trailers end the request after 4 of the declared 10 bytes.
             c.headers(1, {{"x-t", "1"}}, true);
         },
         Case::stream, ErrorCode::protocol_error, 1},
        {"WINDOW_UPDATE of 0 on a stream",
         [](Client& c) {
             c.headers(1, post_request(), false);
             c.send(frame(FrameType::window_update, 0, 1, u32(0)));
         },
         Case::stream, ErrorCode::protocol_error, 1},
        {"stream window past 2^31-1",
         [](Client& c) {
             c.headers(1, post_request(), false);
             // The first increment already takes the default 65535-byte window past 2^31-1.
             c.send(frame(FrameType::window_update, 0, 1, u32(0x7fffffff)));
             c.send(frame(FrameType::window_update, 0, 1, u32(0x7fffffff)));
         },
         Case::stream, ErrorCode::flow_control_error, 1},
        {"WINDOW_UPDATE after the client's RST_STREAM",
         [](Client& c) {
             c.headers(1, post_request(), false);
             c.send(frame(FrameType::rst_stream, 0, 1, u32(8)));
             c.send(frame(FrameType::window_update, 0, 1, u32(10)));
         },
         Case::stream, ErrorCode::stream_closed, 1},
        {"DATA after our RST_STREAM is ignored",
         [](Client& c) {
             Fields f = post_request();
             f.emplace_back("content-length", "1");
             c.headers(1, f, false);
             // Declares 1 byte but sends 8, so the session resets the stream.
             c.data(1, "too long", false);  // reset by us
             // Drops our RST_STREAM so it does not count against this case.
             c.output();
             c.data(1, "more", true);
             c.headers(1, {{"x-t", "1"}}, true);
             // After our reset, trailing DATA, trailers and WINDOW_UPDATE must draw neither
             // another RST_STREAM nor a GOAWAY.
             c.send(frame(FrameType::window_update, 0, 1, u32(10)));
         },
         Case::none, ErrorCode::no_error, 0},
        {"RST_STREAM with an unknown code, and frames after our answer",
         [](Client& c) {
             c.headers(1, get_request(), true);
             c.answer_next(1);
             c.output();
             c.send(frame(FrameType::window_update, 0, 1, u32(10)));  // may trail our END_STREAM
             // An unknown error code is accepted, both here on a stream we have closed and below
             // on an open one.
             c.send(frame(FrameType::rst_stream, 0, 1, u32(0xff)));
             c.headers(3, post_request(), false);
             c.send(frame(FrameType::rst_stream, 0, 3, u32(0xff)));
         },
         Case::none, ErrorCode::no_error, 0},
        {"WINDOW_UPDATE and RST_STREAM on a half-closed (remote) stream",
         [](Client& c) {
             c.headers(1, get_request(), true);
             c.send(frame(FrameType::window_update, 0, 1, u32(10)));
             // A half-closed (remote) stream may still receive WINDOW_UPDATE and RST_STREAM.
             c.send(frame(FrameType::rst_stream, 0, 1, u32(8)));
         },
         Case::none, ErrorCode::no_error, 0},
    };
    // Each case runs on a fresh client. The PING after its script must be the last frame out when
    // the connection survives, for the stream and none kinds.
    for (const Case& c : cases) {
        Client client;
        client.start();
        c.script(client);
        client.ping();
        const std::vector<SentFrame> frames = client.output();
        ASSERT_FALSE(frames.empty()) << c.what;
        switch (c.kind) {
        case Case::connection:
            EXPECT_TRUE(frames.back().is(FrameType::goaway)) << c.what;
            EXPECT_EQ(frames.back().error_code(), c.code) << c.what;
            // After a GOAWAY the session reports itself finished.
            EXPECT_TRUE(client.session.finished()) << c.what;
            break;
        case Case::stream: {
            const SentFrame* rst = find_frame(frames, FrameType::rst_stream, c.stream_id);
            ASSERT_NE(rst, nullptr) << c.what;
            EXPECT_EQ(rst->error_code(), c.code) << c.what;
            EXPECT_TRUE(frames.back().is(FrameType::ping)) << c.what;
            // A stream error leaves the connection running.
            EXPECT_FALSE(client.session.finished()) << c.what;
            break;
        }
        case Case::none:
            // Checks every frame, not just the last, so an error frame sent earlier in the script
            // is caught too.
            for (const SentFrame& f : frames) {
                EXPECT_FALSE(f.is(FrameType::rst_stream)) << c.what;
                EXPECT_FALSE(f.is(FrameType::goaway)) << c.what;
            }
            EXPECT_TRUE(frames.back().is(FrameType::ping)) << c.what;
            break;
        }
    }
}

}  // namespace
}  // namespace plivand::http::h2
