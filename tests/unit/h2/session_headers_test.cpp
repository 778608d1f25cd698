// Header blocks on a session: requests handed out, malformed ones reset, HEADERS and
// CONTINUATION rules, stream identifiers, the 431 answer and the CONTINUATION limit.
#include "http/h2/session.h"

#include <gtest/gtest.h>

#include <functional>

#include "http/h2/hpack_primitives.h"
#include "session_script.h"

namespace plivand::http::h2 {
namespace {

using namespace test;

// The whole request arrives in one HEADERS frame with both END_HEADERS and END_STREAM, so exactly
// one request without a body is handed out, and nothing more is queued.
TEST(SessionHeaders, HandsOutTheRequestHead) {
    Client c;
    c.start();
    Fields fields = get_request("/logs?x=1");
    fields.emplace_back("accept", "*/*");
    fields.emplace_back("cookie", "a=1");
    c.headers(1, fields, true);
    // Being back at frame_header shows the block was complete and the session is not waiting for
    // CONTINUATION.
    EXPECT_EQ(c.session.reading_state(), Session::ReadingState::frame_header);
    std::optional<NewRequest> request = c.session.next_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->stream_id, 1u);
    EXPECT_FALSE(request->has_body);
    const RequestHead& head = request->head;
    EXPECT_EQ(head.text(head.method), "GET");
    EXPECT_EQ(head.text(head.path), "/logs?x=1");
    EXPECT_EQ(head.text(*head.authority), "localhost");
    // Pseudo-headers are kept in their own members, so only accept and cookie count as fields;
    // they keep the order they were sent in, which puts cookie at index 1.
    ASSERT_EQ(head.fields.size(), 2u);
    EXPECT_EQ(head.text(head.fields[1].name), "cookie");
    EXPECT_FALSE(c.session.next_request().has_value());
}

TEST(SessionHeaders, GathersABlockFromContinuations) {
    Client c;
    c.start();
    Fields fields = get_request();
    // Twenty 100-byte values make a block of over two thousand bytes, so each third carries real
    // field bytes.
    for (int i = 0; i < 20; ++i) fields.emplace_back("x-field-" + std::to_string(i), std::string(100, 'v'));
    const std::string block = c.block(fields);
    const std::size_t third = block.size() / 3;
    // END_STREAM rides on a HEADERS frame without END_HEADERS, so the request is only complete
    // once the last CONTINUATION sets END_HEADERS.
    c.send(frame(FrameType::headers, flags::end_stream, 1, block.substr(0, third)));
    EXPECT_EQ(c.session.reading_state(), Session::ReadingState::continuation);
    c.send(frame(FrameType::continuation, 0, 1, block.substr(third, third)));
    // The last piece takes everything from 2 * third on, so a block length not divisible by three
    // loses no bytes.
    c.send(frame(FrameType::continuation, flags::end_headers, 1, block.substr(2 * third)));
    std::optional<NewRequest> request = c.session.next_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->head.fields.size(), 20u);
    EXPECT_FALSE(c.session.finished());
}

// One malformed request: a label printed with each failed check, and the fields to encode.
struct StreamErrorCase {
    std::string_view what;
    Fields fields;
};

// A request that decodes but breaks a field rule costs only its stream, which gets RST_STREAM with
// PROTOCOL_ERROR, while the connection goes on.
TEST(SessionHeaders, ResetsMalformedRequestsWithProtocolError) {
    auto with = [](Fields f, std::string name, std::string value) {
        f.emplace_back(std::move(name), std::move(value));
        return f;
    };
    const StreamErrorCase cases[] = {
        {"uppercase field name", with(get_request(), "X-TEST", "ok")},
        {"unknown pseudo-header", with(get_request(), ":foo", "bar")},
        {":status in a request", with(get_request(), ":status", "200")},
        {"connection-specific field", with(get_request(), "connection", "keep-alive")},
        {"TE other than trailers", with(get_request(), "te", "gzip")},
        {"empty :path", {{":method", "GET"}, {":scheme", "http"}, {":path", ""}, {":authority", "a"}}},
        {"no :method", {{":scheme", "http"}, {":path", "/"}, {":authority", "a"}}},
        {"no :scheme", {{":method", "GET"}, {":path", "/"}, {":authority", "a"}}},
        {"no :path", {{":method", "GET"}, {":scheme", "http"}, {":authority", "a"}}},
        {"duplicated :method", with(get_request(), ":method", "GET")},
        {"pseudo-header after a regular field",
         {{":method", "GET"}, {":scheme", "http"}, {"x", "y"}, {":path", "/"}, {":authority", "a"}}},
        {"content-length without DATA", with(get_request(), "content-length", "4")},
    };
    // Each case gets a fresh Client, so HPACK tables and stream ids start over and one case cannot
    // spoil the next.
    for (const StreamErrorCase& c : cases) {
        Client client;
        client.start();
        client.headers(1, c.fields, true);
        // The PING is sent after the bad request; its answer in the output shows the session kept
        // reading frames after the reset.
        client.ping();
        const std::vector<SentFrame> frames = client.output();
        const SentFrame* rst = find_frame(frames, FrameType::rst_stream, 1);
        ASSERT_NE(rst, nullptr) << c.what;
        EXPECT_EQ(rst->error_code(), ErrorCode::protocol_error) << c.what;
        EXPECT_NE(find_frame(frames, FrameType::ping), nullptr) << c.what << ": the connection must live on";
        // A reset request is never handed to the handler.
        EXPECT_FALSE(client.session.next_request().has_value()) << c.what;
        EXPECT_FALSE(client.session.finished()) << c.what;
    }
}

// A refused request's block still has to be decoded in full, because literals with indexing change
// the dynamic table that later blocks refer to.
TEST(SessionHeaders, KeepsTheTablesInStepAcrossRefusedRequests) {
    Client c;
    c.start();
    Fields bad = get_request();
    bad.emplace_back("x-indexed", "remember me");
    // The uppercase name is what gets stream 1 reset; it comes after x-indexed, which is therefore
    // already in the table.
    bad.emplace_back("Upper", "x");
    c.headers(1, bad, true);  // reset, but its block entered the table
    Fields good = get_request();
    good.emplace_back("x-indexed", "remember me");  // now sent as an index into the table
    c.headers(3, good, true);
    std::optional<NewRequest> request = c.session.next_request();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->stream_id, 3u);
    // x-indexed is the only regular field; had stream 1's block been skipped, index 62 would not
    // resolve to this entry.
    ASSERT_EQ(request->head.fields.size(), 1u);
    EXPECT_EQ(request->head.text(request->head.fields[0].value), "remember me");
}

// Each script breaks a rule of the connection or of the shared header decoder, so the last frame
// the session sends must be GOAWAY with the given code, and the session must finish.
TEST(SessionHeaders, TreatsHeaderBlockViolationsAsConnectionErrors) {
    const ConnectionErrorCase cases[] = {
        {"HEADERS on stream 0",
         [](Client& c) { c.send(frame(FrameType::headers, flags::end_headers, 0, c.block(get_request()))); },
         ErrorCode::protocol_error},
        {"even stream id", [](Client& c) { c.headers(2, get_request(), true); }, ErrorCode::protocol_error},
        {"stream id lower than before",
         [](Client& c) {
             // Stream 5 opens first, so 3 is lower than an id already used; client stream ids may
             // only grow.
             c.headers(5, get_request(), true);
             c.headers(3, get_request(), true);
         },
         ErrorCode::protocol_error},
        {"HEADERS padding longer than the payload",
         [](Client& c) { c.send(frame(FrameType::headers, flags::end_headers | flags::padded, 1, "\x05\x82")); },
         ErrorCode::protocol_error},
        {"PRIORITY inside a header block",
         [](Client& c) {
             // HEADERS without END_HEADERS leaves the block open; until a CONTINUATION on stream 1
             // sets END_HEADERS, any other frame breaks it.
             c.send(frame(FrameType::headers, 0, 1, c.block(get_request())));
             // A four-byte dependency plus a weight byte make a well-formed PRIORITY, which is
             // refused only because it interrupts the block.
             c.send(frame(FrameType::priority, 0, 1, u32(0) + "\x10"));
         },
         ErrorCode::protocol_error},
        {"HEADERS of another stream inside a header block",
         [](Client& c) {
             c.send(frame(FrameType::headers, 0, 1, c.block(get_request())));
             c.headers(3, get_request(), true);
         },
         ErrorCode::protocol_error},
        {"DATA inside a header block",
         [](Client& c) {
             c.send(frame(FrameType::headers, 0, 1, c.block(get_request())));
             c.data(1, "x", true);
         },
         ErrorCode::protocol_error},
        {"unknown frame inside a header block",
         [](Client& c) {
             c.send(frame(FrameType::headers, 0, 1, c.block(get_request())));
             // Even a frame type with no meaning is refused in the middle of a header block.
             c.send(frame(static_cast<FrameType>(0xee), 0, 1, "x"));
         },
         ErrorCode::protocol_error},
        {"CONTINUATION of another stream",
         [](Client& c) {
             c.send(frame(FrameType::headers, 0, 1, c.block(get_request())));
             // The CONTINUATION is on stream 3 while the open block belongs to stream 1.
             c.send(frame(FrameType::continuation, flags::end_headers, 3, ""));
         },
         ErrorCode::protocol_error},
        {"CONTINUATION without HEADERS",
         [](Client& c) { c.send(frame(FrameType::continuation, flags::end_headers, 1, c.block(get_request()))); },
         ErrorCode::protocol_error},
        {"CONTINUATION after END_HEADERS",
         [](Client& c) {
             // false only leaves END_STREAM off; END_HEADERS is already set, so no block is open
             // for the CONTINUATION.
             c.headers(1, get_request(), false);
             c.send(frame(FrameType::continuation, flags::end_headers, 1, ""));
         },
         ErrorCode::protocol_error},
        {"CONTINUATION on stream 0",
         [](Client& c) {
             c.send(frame(FrameType::headers, 0, 1, c.block(get_request())));
             c.send(frame(FrameType::continuation, flags::end_headers, 0, ""));
         },
         ErrorCode::protocol_error},
        {"undecodable header block",
         [](Client& c) { c.send(frame(FrameType::headers, flags::end_headers, 1, "\x80")); },
         ErrorCode::compression_error},
        {"table size update above 4096",
         [](Client& c) { c.send(frame(FrameType::headers, flags::end_headers, 1, "\x3f\xe2\x1f\x82")); },
         ErrorCode::compression_error},
        {"table size update at the end",
         [](Client& c) { c.send(frame(FrameType::headers, flags::end_headers, 1, c.block(get_request()) + "\x20")); },
         ErrorCode::compression_error},
        {"HEADERS larger than SETTINGS_MAX_FRAME_SIZE",
         [](Client& c) {
             // A 20000-byte value alone puts the single HEADERS frame well above 16384 bytes, the
             // protocol's default frame size limit.
             Fields big = get_request();
             big.emplace_back("x-big", std::string(20000, 'x'));
             c.send(frame(FrameType::headers, flags::end_headers, 1, c.block(big)));
         },
         ErrorCode::frame_size_error},
        {"HEADERS on a stream closed by both END_STREAMs",
         [](Client& c) {
             // answer_next closes the server side after the client's END_STREAM closed the other,
             // so stream 1 is fully closed and a new HEADERS on it ends the connection; the
             // half-closed case further on only resets the stream.
             c.headers(1, get_request(), true);
             c.answer_next(1, 200, "");
             c.headers(1, get_request(), true);
         },
         ErrorCode::stream_closed},
    };
    for (const ConnectionErrorCase& c : cases) {
        Client client;
        client.start();
        expect_goaway_after(client, c);
    }
}

// A script that must cost a single stream: the RST_STREAM expected on `stream`, with `code`, while
// the connection is kept.
struct StreamCase {
    std::string_view what;
    std::function<void(Client&)> script;
    std::uint32_t stream;
    ErrorCode code;
};

TEST(SessionHeaders, TreatsStreamLevelViolationsAsStreamErrors) {
    const StreamCase cases[] = {
        {"HEADERS depending on itself",
         [](Client& c) {
             // The priority flag puts a four-byte dependency and a weight byte before the block;
             // here the dependency names stream 1 itself.
             c.send(frame(FrameType::headers, flags::end_headers | flags::end_stream | flags::priority, 1,
                          u32(1) + "\xff" + c.block(get_request())));
         },
         1, ErrorCode::protocol_error},
        {"HEADERS on a half-closed (remote) stream",
         [](Client& c) {
             // The first HEADERS carried END_STREAM, so stream 1 is half-closed (remote) and
             // cannot take a second HEADERS.
             c.headers(1, get_request(), true);
             c.headers(1, get_request(), true);
         },
         1, ErrorCode::stream_closed},
        {"HEADERS after the client's RST_STREAM",
         [](Client& c) {
             c.headers(1, post_request(), false);
             // The client resets stream 1 itself; a HEADERS that arrives after that gets
             // stream_closed.
             c.send(frame(FrameType::rst_stream, 0, 1, u32(8)));
             c.headers(1, get_request(), true);
         },
         1, ErrorCode::stream_closed},
        {"trailers without END_STREAM",
         [](Client& c) {
             c.headers(1, post_request(), false);
             c.data(1, "x", false);
             // A HEADERS after DATA is trailers, and trailers must end the stream.
             c.headers(1, {{"x-trailer", "1"}}, false);
         },
         1, ErrorCode::protocol_error},
        {"pseudo-header in trailers",
         [](Client& c) {
             c.headers(1, post_request(), false);
             // Trailers may carry no pseudo-header, even with END_STREAM set.
             c.headers(1, {{":path", "/"}}, true);
         },
         1, ErrorCode::protocol_error},
        {"PRIORITY depending on itself",
         [](Client& c) {
             c.headers(1, post_request(), false);
             c.send(frame(FrameType::priority, 0, 1, u32(1) + "\x10"));
         },
         1, ErrorCode::protocol_error},
        {"PRIORITY of 4 bytes on an open stream",
         [](Client& c) {
             c.headers(1, post_request(), false);
             // A PRIORITY payload must be five bytes; four bytes cost only the stream it names.
             c.send(frame(FrameType::priority, 0, 1, u32(0)));
         },
         1, ErrorCode::frame_size_error},
    };
    // A missing GOAWAY together with an answered PING shows that the fault stayed on one stream.
    for (const StreamCase& c : cases) {
        Client client;
        client.start();
        c.script(client);
        client.ping();
        const std::vector<SentFrame> frames = client.output();
        const SentFrame* rst = find_frame(frames, FrameType::rst_stream, c.stream);
        ASSERT_NE(rst, nullptr) << c.what;
        EXPECT_EQ(rst->error_code(), c.code) << c.what;
        EXPECT_EQ(find_frame(frames, FrameType::goaway), nullptr) << c.what;
        EXPECT_NE(find_frame(frames, FrameType::ping), nullptr) << c.what;
    }
}

// PRIORITY frames on an idle, an open and a closed stream draw no reset or GOAWAY, and requests
// still come out in arrival order.
TEST(SessionHeaders, AcceptsPriorityFramesAndIgnoresThem) {
    Client c;
    c.start();
    c.send(frame(FrameType::priority, 0, 3, u32(0) + "\xff"));  // idle stream 3: opens nothing
    c.headers(1, get_request(), true);                          // so stream 1 is still new
    // The dependency names stream 3, which never opened, and is still accepted.
    c.send(frame(FrameType::priority, 0, 1, u32(0x80000003) + "\x01"));
    // With the priority flag set, the first five payload bytes are priority fields, which must be
    // stripped before the block is decoded.
    c.send(frame(FrameType::headers, flags::end_headers | flags::end_stream | flags::priority, 5,
                 u32(3) + "\x20" + c.block(get_request())));
    std::optional<NewRequest> first = c.session.next_request(), second = c.session.next_request();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->stream_id, 1u);
    EXPECT_EQ(second->stream_id, 5u);
    // Stream 1's request already ended, so answering it closes the stream both ways.
    c.session.answer(1, 200, "", "done");
    c.send(frame(FrameType::priority, 0, 1, u32(0) + "\x10"));  // a closed stream may be reprioritised
    c.ping();
    const std::vector<SentFrame> frames = c.output();
    EXPECT_EQ(find_frame(frames, FrameType::goaway), nullptr);
    EXPECT_EQ(find_frame(frames, FrameType::rst_stream, 1), nullptr);
    EXPECT_NE(find_frame(frames, FrameType::ping), nullptr);
}

// Trailers announced by the trailer field and sent after DATA with END_STREAM complete the body
// without adding to it.
TEST(SessionHeaders, AcceptsValidTrailers) {
    Client c;
    c.start();
    Fields fields = post_request();
    fields.emplace_back("trailer", "x-test");
    c.headers(1, fields, false);
    c.data(1, "test", false);
    c.headers(1, {{"x-test", "ok"}}, true);
    ASSERT_TRUE(c.session.next_request().has_value());
    std::string body;
    // Only the DATA bytes come back; the trailer value does not appear in the body.
    EXPECT_EQ(c.session.read_body(1, body), BodyProgress::complete);
    EXPECT_EQ(body, "test");
}

// Fields as literals without indexing: the block leaves both dynamic tables alone.
std::string plain_block(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // A zero byte starts an HPACK literal without indexing and with a new name, so name and
        // value follow as string literals.
        out += '\0';
        encode_string(out, name);
        encode_string(out, value);
    }
    return out;
}

// A header list bigger than 16777216 bytes, from a small block: one 4000-byte entry put in
// the dynamic table, then referenced again and again.
std::string huge_list_block() {
    // The request's own fields go in as plain literals, so only the big entry enters the dynamic
    // table.
    std::string block = plain_block(get_request());
    block += "\x40\x05x-big";                          // literal with indexing, new name
    block += "\x7f\xa1\x1e" + std::string(4000, 'v');  // raw value: 127 + 33 + (30 << 7)
    // Even without any per-field overhead, 4201 copies of 5 + 4000 bytes come to 16,825,005 bytes,
    // over 16,777,216, while each reference costs one byte of block.
    for (int i = 0; i < 4200; ++i) block += "\xbe";     // index 62: that entry again
    return block;
}

TEST(SessionHeaders, AnswersAnOversizedHeaderListWith431AndKeepsTheTable) {
    Client c;
    c.start();
    const std::string block = huge_list_block();
    // Spread over CONTINUATION frames like a real client would.
    ASSERT_GT(block.size(), 6000u);
    // The block goes out in 3000-byte pieces; END_STREAM on the HEADERS means no body follows.
    c.send(frame(FrameType::headers, flags::end_stream, 1, block.substr(0, 3000)));
    // The piece that reaches the block's end carries END_HEADERS: for a block of, say, 8300 bytes,
    // pieces start at 0, 3000 and 6000, and the one at 6000 is flagged.
    for (std::size_t at = 3000; at < block.size(); at += 3000)
        c.send(frame(FrameType::continuation, at + 3000 >= block.size() ? flags::end_headers : 0, 1,
                     block.substr(at, 3000)));
    EXPECT_FALSE(c.session.next_request().has_value());
    std::vector<SentFrame> frames = c.output();
    // Only the 431 answer is sent; the client has already ended the stream, so no RST_STREAM
    // follows it.
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].is(FrameType::headers));
    EXPECT_EQ(frames[0].header.flags & flags::end_stream, flags::end_stream);
    const Fields answer = c.decode(frames[0]);
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[0], (std::pair<std::string, std::string>{":status", "431"}));
    // The answer is a full response head, with :status first and date last.
    EXPECT_EQ(answer.back().first, "date");

    // The dynamic table went on: the big entry is still at index 62 for the next request.
    const std::string next = plain_block(get_request()) + "\xbe";
    // Stream 3 sends only a one-byte reference to index 62, which decodes to the 4000-byte entry
    // only if the oversized block was still decoded in full.
    c.send(frame(FrameType::headers, flags::end_headers | flags::end_stream, 3, next));
    std::optional<NewRequest> request = c.session.next_request();
    ASSERT_TRUE(request.has_value());
    ASSERT_EQ(request->head.fields.size(), 1u);
    EXPECT_EQ(request->head.text(request->head.fields[0].name), "x-big");
    EXPECT_EQ(request->head.fields[0].value.size, 4000u);
}

// Without END_STREAM a body may still be coming, so after the 431 the session also resets the
// stream with NO_ERROR, and the late DATA draws no further frame.
TEST(SessionHeaders, Answers431AndEndsAStreamWhoseBodyWasStillComing) {
    Client c;
    c.start();
    c.send(frame(FrameType::headers, flags::end_headers, 1, huge_list_block()));
    c.data(1, "late body", true);  // ignored: we reset the stream
    c.ping();
    const std::vector<SentFrame> frames = c.output();
    // Three frames in this order: the 431 HEADERS, the RST_STREAM, then the PING ack.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].is(FrameType::headers));
    EXPECT_TRUE(frames[1].is(FrameType::rst_stream));
    EXPECT_EQ(frames[1].error_code(), ErrorCode::no_error);
    EXPECT_TRUE(frames[2].is(FrameType::ping));
}

TEST(SessionHeaders, Answers431ToAnEncodedBlockOverTheLimit) {
    Client c;
    c.start();
    // Table size updates weigh nothing in the header list, so 1025 frames of them make an
    // encoded block above 16777216 bytes with a tiny list, under the CONTINUATION limit.
    const std::string updates(16384, '\x20');
    c.send(frame(FrameType::headers, flags::end_stream, 1, updates));
    for (int i = 0; i < 1024; ++i) c.send(frame(FrameType::continuation, 0, 1, updates));
    // This is the 1025th CONTINUATION, well under 1280, so only the size limit is in play.
    c.send(frame(FrameType::continuation, flags::end_headers, 1, plain_block(get_request())));
    // An over-long encoded block gets a 431 on its own stream, not a GOAWAY.
    EXPECT_FALSE(c.session.finished());
    EXPECT_FALSE(c.session.next_request().has_value());
    const std::vector<SentFrame> frames = c.output();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].is(FrameType::headers));
    EXPECT_EQ(c.decode(frames[0])[0].second, "431");
}

// 1280 CONTINUATIONs after one HEADERS still yield the request; a 1281st makes the session end the
// connection with ENHANCE_YOUR_CALM.
TEST(SessionHeaders, AllowsExactly1280Continuations) {
    for (const int continuations : {1280, 1281}) {
        Client c;
        c.start();
        c.send(frame(FrameType::headers, flags::end_stream, 1, c.block(get_request())));
        for (int i = 1; i <= continuations; ++i)
            c.send(frame(FrameType::continuation, i == continuations ? flags::end_headers : 0, 1, ""));
        const std::vector<SentFrame> frames = c.output();
        if (continuations == 1280) {
            EXPECT_TRUE(c.session.next_request().has_value());
            // No output at all: the request is simply queued.
            EXPECT_TRUE(frames.empty());
            EXPECT_FALSE(c.session.finished());
            continue;
        }
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_TRUE(frames[0].is(FrameType::goaway));
        EXPECT_EQ(frames[0].error_code(), ErrorCode::enhance_your_calm);
        // A GOAWAY payload holds the last stream id, then the error code, then debug text, so
        // offset 0 reads the last stream id, 1, and everything from byte 8 on is the text.
        EXPECT_EQ(frames[0].u32_at(0), 1u);
        EXPECT_EQ(frames[0].payload.substr(8), "too_many_continuations");
        EXPECT_TRUE(c.session.finished());
    }
}

}  // namespace
}  // namespace plivand::http::h2
