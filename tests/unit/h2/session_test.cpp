// The session's connection-level behaviour: preface, SETTINGS, PING, GOAWAY, frame checks.
#include "http/h2/session.h"

#include <gtest/gtest.h>

#include <functional>

#include "hex.h"
#include "session_script.h"

namespace plivand::http::h2 {
namespace {

using namespace test;

// A fresh session queues its opening frames from the constructor alone, before any client byte
// arrives, and starts in the preface reading state, waiting for the client's connection preface.
TEST(Session, AnnouncesExactlyOurSettingsAndRaisesTheConnectionWindow) {
    Session session(&fixed_date);
    EXPECT_EQ(session.reading_state(), Session::ReadingState::preface);
    std::string out;
    // take_output hands over the queued bytes; split_frames cuts them at frame boundaries so each
    // frame's header and payload can be checked on its own.
    session.take_output(out);
    const std::vector<SentFrame> frames = split_frames(out);
    // Exactly two frames, so any other frame queued at start, such as a PING, makes this fail.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].is(FrameType::settings));
    EXPECT_EQ(frames[0].header.flags, 0);
    // Each SETTINGS entry is six bytes, a two-byte identifier and a four-byte value, so this
    // compares three entries byte for byte; their order counts too, and a fourth entry would fail.
    EXPECT_EQ(to_hex(frames[0].payload), "000400100000" "000500004000" "000601000000");
    EXPECT_TRUE(frames[1].is(FrameType::window_update));
    EXPECT_EQ(frames[1].header.stream_id, 0u);
    // The increment is the gap between the wanted connection window and the protocol's initial
    // 65535: 1048576 - 65535 = 983041, so after this frame the client may send 1048576 bytes on
    // the connection.
    EXPECT_EQ(frames[1].u32_at(0), 1048576u - 65535u);
}

// Once the 24-byte preface is read the session expects frame headers; a client SETTINGS gets an
// empty SETTINGS ack, while an ack of the session's own SETTINGS and a PING ack it never asked for
// produce nothing.
TEST(Session, AcknowledgesSettingsAndAnswersPings) {
    Client c;
    c.send(std::string(client_preface));
    EXPECT_EQ(c.session.reading_state(), Session::ReadingState::frame_header);
    // Drains the session's opening SETTINGS and WINDOW_UPDATE, so the next output holds only what
    // the client's SETTINGS caused.
    c.output();
    // Both values are within their allowed ranges, so the frame is accepted and acknowledged
    // rather than refused.
    c.send(frame(FrameType::settings, 0, 0, setting(SettingId::enable_push, 0) + setting(SettingId::header_table_size, 100)));
    std::vector<SentFrame> frames = c.output();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].is(FrameType::settings));
    EXPECT_EQ(frames[0].header.flags, flags::ack);
    EXPECT_EQ(frames[0].payload, "");

    c.send(frame(FrameType::settings, flags::ack, 0));  // the ack of ours: nothing to say
    c.send(frame(FrameType::ping, flags::ack, 0, "abcdefgh"));  // we never ping: ignored
    EXPECT_TRUE(c.output().empty());

    // A PING answer carries the same eight opaque bytes back with the ack flag; non-text bytes
    // show that nothing interprets them.
    c.ping("\x01\x02\x03\x04\x05\x06\x07\x08");
    frames = c.output();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].is(FrameType::ping));
    EXPECT_EQ(frames[0].header.flags, flags::ack);
    EXPECT_EQ(frames[0].payload, "\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_FALSE(c.session.finished());
}

// Frame types, flags and setting identifiers the session does not know are skipped without error;
// only the known frames among them get answers.
TEST(Session, IgnoresUnknownFramesFlagsAndSettings) {
    Client c;
    c.start();
    c.send(frame(static_cast<FrameType>(0xbe), 0xff, 0, "whatever"));
    // An unknown type on stream 5, which was never opened, is not an error either.
    c.send(frame(static_cast<FrameType>(0x20), 0, 5, ""));
    // A SETTINGS holding only an unknown identifier is still a valid SETTINGS and is acknowledged.
    c.send(frame(FrameType::settings, 0, 0, setting(static_cast<SettingId>(0x99), 7)));
    c.send(frame(FrameType::ping, 0xfe, 0, "12345678"));  // undefined flags are ignored
    // The frame header is nine bytes: length (3), type (1), flags (1), stream id (4), so byte 5 is
    // the top byte of the stream id; its high bit must not turn stream 0 into another stream.
    std::string reserved_bit = frame(FrameType::ping, 0, 0, "abcdefgh");
    reserved_bit[5] = static_cast<char>(0x80);  // the reserved bit of stream 0
    c.send(reserved_bit);
    const std::vector<SentFrame> frames = c.output();
    // Three answers: the SETTINGS ack and one PING ack for each of the two PINGs; the unknown
    // frames add none.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].header.flags, flags::ack);  // SETTINGS ack
    EXPECT_EQ(frames[1].payload, "12345678");
    EXPECT_EQ(frames[2].payload, "abcdefgh");
    EXPECT_FALSE(c.session.finished());
}

// Each case pairs a script that drives a client into one connection error with the error code its
// GOAWAY must carry; most scripts call c.start() first so the error comes after a valid opening.
TEST(Session, EndsTheConnectionWithGoawayOnConnectionErrors) {
    const ConnectionErrorCase cases[] = {
        {"first frame not SETTINGS",
         [](Client& c) { c.send(std::string(client_preface) + frame(FrameType::ping, 0, 0, "12345678")); },
         ErrorCode::protocol_error},
        {"first frame a SETTINGS ack",
         [](Client& c) { c.send(std::string(client_preface) + frame(FrameType::settings, flags::ack, 0)); },
         ErrorCode::protocol_error},
        {"a wrong preface", [](Client& c) { c.send("PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n"); }, ErrorCode::protocol_error},
        {"PING on a stream", [](Client& c) { c.start(); c.send(frame(FrameType::ping, 0, 3, "12345678")); },
         ErrorCode::protocol_error},
        {"PING of 7 bytes", [](Client& c) { c.start(); c.send(frame(FrameType::ping, 0, 0, "1234567")); },
         ErrorCode::frame_size_error},
        {"SETTINGS on a stream", [](Client& c) { c.start(); c.send(frame(FrameType::settings, 0, 1)); },
         ErrorCode::protocol_error},
        {"SETTINGS of 5 bytes", [](Client& c) { c.start(); c.send(frame(FrameType::settings, 0, 0, "12345")); },
         ErrorCode::frame_size_error},
        {"SETTINGS ack with payload",
         [](Client& c) { c.start(); c.send(frame(FrameType::settings, flags::ack, 0, setting(SettingId::enable_push, 0))); },
         ErrorCode::frame_size_error},
        {"ENABLE_PUSH of 2",
         [](Client& c) { c.start(); c.send(frame(FrameType::settings, 0, 0, setting(SettingId::enable_push, 2))); },
         ErrorCode::protocol_error},
        {"INITIAL_WINDOW_SIZE of 2^31",
         [](Client& c) { c.start(); c.send(frame(FrameType::settings, 0, 0, setting(SettingId::initial_window_size, 0x80000000))); },
         ErrorCode::flow_control_error},
        {"MAX_FRAME_SIZE below 16384",
         [](Client& c) { c.start(); c.send(frame(FrameType::settings, 0, 0, setting(SettingId::max_frame_size, 16383))); },
         ErrorCode::protocol_error},
        {"MAX_FRAME_SIZE above 2^24-1",
         [](Client& c) { c.start(); c.send(frame(FrameType::settings, 0, 0, setting(SettingId::max_frame_size, 16777216))); },
         ErrorCode::protocol_error},
        {"GOAWAY on a stream", [](Client& c) { c.start(); c.send(frame(FrameType::goaway, 0, 1, u32(0) + u32(0))); },
         ErrorCode::protocol_error},
        {"GOAWAY of 7 bytes", [](Client& c) { c.start(); c.send(frame(FrameType::goaway, 0, 0, "1234567")); },
         ErrorCode::frame_size_error},
        {"WINDOW_UPDATE of 0 on the connection",
         [](Client& c) { c.start(); c.send(frame(FrameType::window_update, 0, 0, u32(0))); }, ErrorCode::protocol_error},
        {"WINDOW_UPDATE of 3 bytes", [](Client& c) { c.start(); c.send(frame(FrameType::window_update, 0, 0, "123")); },
         ErrorCode::frame_size_error},
        {"connection window past 2^31-1",
         [](Client& c) {
             // The session's send window starts at the protocol's 65535; adding 0x7fffffff gives
             // 65535 + 2147483647 = 2147549182, past the 2^31-1 ceiling, so this non-zero
             // increment is itself the error.
             c.start();
             c.send(frame(FrameType::window_update, 0, 0, u32(0x7fffffff)));
         },
         ErrorCode::flow_control_error},
        {"PUSH_PROMISE from a client",
         [](Client& c) { c.start(); c.send(frame(FrameType::push_promise, flags::end_headers, 1, u32(2) + "\x82")); },
         ErrorCode::protocol_error},
        {"a frame larger than our SETTINGS_MAX_FRAME_SIZE",
         [](Client& c) {
             // 16385 bytes is one past 16384; the length from the header is refused before the
             // unknown type could cause the frame to be skipped.
             c.start();
             c.send(frame(static_cast<FrameType>(0xee), 0, 0, std::string(16385, 'x')));
         },
         ErrorCode::frame_size_error},
        {"RST_STREAM on stream 0", [](Client& c) { c.start(); c.send(frame(FrameType::rst_stream, 0, 0, u32(8))); },
         ErrorCode::protocol_error},
        {"PRIORITY on stream 0", [](Client& c) { c.start(); c.send(frame(FrameType::priority, 0, 0, u32(1) + "\x10")); },
         ErrorCode::protocol_error},
    };
    // Every case gets its own client, since a session that sent GOAWAY stays stopped.
    for (const ConnectionErrorCase& c : cases) {
        Client client;
        expect_goaway_after(client, c);
        EXPECT_EQ(client.session.reading_state(), Session::ReadingState::stopped) << c.what;
        // Nothing further is read or sent.
        client.ping();
        // A PING after the GOAWAY draws no answer: once stopped the session neither reads nor
        // writes.
        EXPECT_TRUE(client.output().empty()) << c.what;
    }
}

// The GOAWAY's last-stream field is the first four bytes of its payload; streams 1 and 5 were
// taken as requests and the PING on stream 7 is the connection error, so GOAWAY names 5, not 7.
TEST(Session, GoawayNamesTheLastStreamWeProcessed) {
    Client c;
    c.start();
    c.headers(1, get_request(), true);
    c.headers(5, get_request(), true);
    c.send(frame(FrameType::ping, 0, 7, "12345678"));
    const std::vector<SentFrame> frames = c.output();
    ASSERT_FALSE(frames.empty());
    ASSERT_TRUE(frames.back().is(FrameType::goaway));
    EXPECT_EQ(frames.back().u32_at(0), 5u);
}

// A GOAWAY from the client does not cut requests already received: the session still answers PINGs
// and stream 1, then sends its own GOAWAY with no_error naming stream 1 and finishes.
TEST(Session, ClosesGracefullyAfterTheClientsGoaway) {
    Client c;
    c.start();
    c.headers(1, get_request(), true);
    // Stream 1 is handed to the handler here, so the session now owes it an answer.
    ASSERT_TRUE(c.session.next_request().has_value());
    c.send(frame(FrameType::goaway, 0, 0, u32(0) + u32(0xff) + "bye"));  // unknown code: nothing special
    EXPECT_FALSE(c.session.finished());  // stream 1 still waits for its answer
    c.ping();
    std::vector<SentFrame> frames = c.output();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].is(FrameType::ping));

    c.session.answer(1, 200, "text/plain", "ok");
    frames = c.output();
    // Answering the last open stream queues its HEADERS and DATA, and only after them the closing
    // GOAWAY, so the answer is on the wire before the session says it is done.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].is(FrameType::headers));
    EXPECT_TRUE(frames[1].is(FrameType::data));
    EXPECT_TRUE(frames[2].is(FrameType::goaway));
    EXPECT_EQ(frames[2].error_code(), ErrorCode::no_error);
    EXPECT_EQ(frames[2].u32_at(0), 1u);
    EXPECT_TRUE(c.session.finished());
}

// With no stream open, the client's GOAWAY leaves nothing to wait for, so the session answers with
// its own GOAWAY at once and is finished.
TEST(Session, ClosesAtOnceAfterGoawayWhenIdle) {
    Client c;
    c.start();
    c.send(frame(FrameType::goaway, 0, 0, u32(0) + u32(0)));
    const std::vector<SentFrame> frames = c.output();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].is(FrameType::goaway));
    EXPECT_EQ(frames[0].error_code(), ErrorCode::no_error);
    EXPECT_TRUE(c.session.finished());
}

// A client may half-close its socket once it has sent its requests: the answers still
// reach it, as over HTTP/1. Before this, the streams were dropped and GOAWAY claimed them.
TEST(Session, EndOfInputStillAnswersWhatWasReceived) {
    // Stream 1 is a POST whose body is still open, stream 3 a complete GET queued behind it, and
    // stream 5 arrives after stream 1 is taken.
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    c.data(1, "part", false);
    c.headers(3, get_request(), true);
    ASSERT_EQ(c.session.next_request()->stream_id, 1u);
    c.headers(5, get_request(), true);  // not handed out yet
    // input_ended alone sends nothing and does not finish, because three streams still owe
    // answers.
    c.session.input_ended();
    EXPECT_FALSE(c.session.finished());
    EXPECT_TRUE(c.output().empty());

    std::string body;
    // body_has_news turns true so a reader waiting on stream 1's body wakes, and the read reports
    // that no more body can come.
    EXPECT_TRUE(c.session.body_has_news(1));
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::connection_ended);
    c.session.answer(1, 400, "text/plain", "cut short");
    // Requests come out in the order their streams arrived: 1, then 3, then 5.
    ASSERT_EQ(c.session.next_request()->stream_id, 3u);
    c.session.answer(3, 200, "text/plain", "three");
    std::vector<SentFrame> frames = c.output();
    // HEADERS and DATA for streams 1 and 3 make four frames; the order between the two streams is
    // not fixed, so find_frame looks each one up.
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_TRUE(find_frame(frames, FrameType::headers, 1) && find_frame(frames, FrameType::headers, 3));
    ASSERT_TRUE(find_frame(frames, FrameType::data, 1) && find_frame(frames, FrameType::data, 3));
    EXPECT_EQ(find_frame(frames, FrameType::data, 1)->payload, "cut short");
    EXPECT_TRUE(find_frame(frames, FrameType::data, 1)->header.has(flags::end_stream));
    EXPECT_EQ(find_frame(frames, FrameType::data, 3)->payload, "three");
    EXPECT_FALSE(c.session.finished());  // stream 5 is still to be answered

    ASSERT_EQ(c.session.next_request()->stream_id, 5u);
    EXPECT_FALSE(c.session.next_request().has_value());
    c.session.answer(5, 200, "text/plain", "five");
    frames = c.output();
    // The last answer is followed by GOAWAY with no_error naming stream 5, the highest stream the
    // session took.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].payload, "five");
    EXPECT_TRUE(frames[2].is(FrameType::goaway));
    EXPECT_EQ(frames[2].error_code(), ErrorCode::no_error);
    EXPECT_EQ(frames[2].u32_at(0), 5u);
    EXPECT_TRUE(c.session.finished());
}

// One row: the client's settings, an optional answer for a GET on stream 1, and the frame letters
// expected after the end of input.
struct EndOfInputCase {
    std::string_view what;
    std::string settings;       // the client's SETTINGS entries
    std::string answer;         // the handler's answer body for GET on stream 1
    std::string_view expected;  // frame types after the end of input, one letter each
};

// With a zero stream window no DATA can go out, and with input ended no WINDOW_UPDATE can arrive,
// so HEADERS is followed directly by GOAWAY; a 2-byte window lets one DATA frame out before the
// same happens.
TEST(Session, EndOfInputClosesOnceNothingMoreCanBeSent) {
    const EndOfInputCase cases[] = {
        {"idle", "", "", "G"},
        {"an answer that fits the windows", "", "hello", "HDG"},
        {"an answer parked on a zero stream window", setting(SettingId::initial_window_size, 0), "hello", "HG"},
        {"an answer cut by a small stream window", setting(SettingId::initial_window_size, 2), "hello", "HDG"},
    };
    for (const EndOfInputCase& k : cases) {
        SCOPED_TRACE(k.what);
        Client c;
        // start sends the row's SETTINGS entries, so its initial stream window applies to stream
        // 1.
        c.start(k.settings);
        if (!k.answer.empty()) c.headers(1, get_request(), true);
        c.session.input_ended();
        if (!k.answer.empty()) {
            EXPECT_FALSE(c.session.finished());
            ASSERT_TRUE(c.session.next_request().has_value());
            c.session.answer(1, 200, "text/plain", k.answer);
        }
        std::string types;
        // Each frame becomes one letter; '?' makes any other frame type show up in the mismatch.
        for (const SentFrame& f : c.output())
            types += f.is(FrameType::headers) ? 'H' : f.is(FrameType::data) ? 'D' : f.is(FrameType::goaway) ? 'G' : '?';
        EXPECT_EQ(types, k.expected);
        // Every row ends finished, whether the answer went out whole, was cut by the window, or
        // never started.
        EXPECT_TRUE(c.session.finished());
    }
}

// connection_lost ends the session without a GOAWAY: the open body read reports connection_ended
// and signals news, a later answer writes no bytes, and the stream count drops to 0.
TEST(Session, LostConnectionFailsEverythingAndDropsAnswers) {
    Client c;
    c.start();
    c.headers(1, post_request(), false);
    ASSERT_TRUE(c.session.next_request().has_value());
    c.session.connection_lost();
    std::string body;
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::connection_ended);
    EXPECT_TRUE(c.session.body_has_news(1));
    c.session.answer(1, 200, "", "late");
    EXPECT_TRUE(c.output().empty());
    EXPECT_EQ(c.session.stream_count(), 0u);
}

}  // namespace
}  // namespace plivand::http::h2
