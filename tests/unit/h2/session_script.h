/*
 * Drives a Session as a client would. Client turns field lists into HPACK blocks and raw frames
 * and feeds them to Session::receive. What the session emits through take_output is cut back into
 * SentFrame records by split_frames, for find_frame and expect_goaway_after to check. Client's
 * encoder and decoder keep their dynamic tables across calls, so blocks must reach the session in
 * the order they were built, and answers must be decoded in the order they were sent. start must
 * run first: it sends the preface and SETTINGS and throws away the server's opening frames.
 */
#pragma once
// A scripted HTTP/2 client for session tests: it writes frames into a Session, plays the
// handler's part by hand, and splits what the session sends back into frames.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "http/h2/hpack_decoder.h"
#include "http/h2/hpack_encoder.h"
#include "http/h2/session.h"

namespace plivand::http::h2::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The one date callback that every Client's Session is built with.
inline std::string_view fixed_date() { return "Sun, 06 Nov 1994 08:49:37 GMT"; }

inline Fields get_request(std::string path = "/") {
    return {{":method", "GET"}, {":scheme", "http"}, {":path", std::move(path)}, {":authority", "localhost"}};
}

inline Fields post_request(std::string path = "/") {
    return {{":method", "POST"}, {":scheme", "http"}, {":path", std::move(path)}, {":authority", "localhost"}};
}

struct SentFrame {
    FrameHeader header;
    std::string payload;

    // header.type is a raw byte, so the enum is cast before comparing.
    bool is(FrameType type) const { return header.type == static_cast<std::uint8_t>(type); }
    // Reads four payload bytes starting at `at` as a big-endian number; the payload must hold at
    // least at + 4 bytes.
    std::uint32_t u32_at(std::size_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(payload.data()) + at;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    ErrorCode error_code() const {  // RST_STREAM or GOAWAY
        // GOAWAY's first four bytes are the last stream id, so its code sits at offset 4;
        // RST_STREAM's payload is the code alone, at offset 0.
        return static_cast<ErrorCode>(u32_at(is(FrameType::goaway) ? 4 : 0));
    }
};

// Cuts a byte stream into whole frames. A header whose length runs past the end fails the test
// instead of being read, and so do leftover bytes too short for a header.
inline std::vector<SentFrame> split_frames(std::string_view bytes) {
    std::vector<SentFrame> frames;
    while (bytes.size() >= frame_header_size) {
        const FrameHeader h = parse_frame_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
        EXPECT_GE(bytes.size(), frame_header_size + h.length) << "a frame cut short";
        if (bytes.size() < frame_header_size + h.length) break;
        frames.push_back({h, std::string(bytes.substr(frame_header_size, h.length))});
        bytes.remove_prefix(frame_header_size + h.length);
    }
    EXPECT_TRUE(bytes.empty()) << "bytes after the last frame";
    return frames;
}

inline std::string frame(FrameType type, std::uint8_t flags, std::uint32_t stream, std::string_view payload = {}) {
    std::string out;
    append_frame(out, type, flags, stream, as_bytes(payload));
    return out;
}

// Big-endian, four bytes: u32(1) gives 00 00 00 01.
inline std::string u32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A six-byte SETTINGS entry (two-byte id, then four-byte value), in the form start's argument
// takes.
inline std::string setting(SettingId id, std::uint32_t value) {
    const auto raw = static_cast<std::uint16_t>(id);
    return std::string{static_cast<char>(raw >> 8), static_cast<char>(raw)} + u32(value);
}

class Client {
public:
    Session session{&fixed_date};
    HpackEncoder encoder;        // for our requests
    HpackDecoder decoder{4096};  // for the answers

    // The preface and a SETTINGS frame carrying `settings` (raw 6-byte entries); the
    // server's first frames and its ack are taken and dropped.
    void start(std::string settings = {}) {
        send(std::string(client_preface) + frame(FrameType::settings, 0, 0, settings));
        output();
    }
    void send(const std::string& bytes) { session.receive(as_bytes(bytes)); }

    // Each call moves the encoder's table along even if the bytes are never sent, so building a
    // block without sending it would leave the session's table behind.
    std::string block(const Fields& fields) {
        std::string out;
        encoder.begin_block(out);
        for (const auto& [name, value] : fields) encoder.add_field(out, name, value);
        return out;
    }
    // Always a single frame with END_HEADERS set; splitting a block into CONTINUATIONs needs
    // block() and frame() by hand.
    void headers(std::uint32_t stream, const Fields& fields, bool end_stream) {
        send(frame(FrameType::headers, static_cast<std::uint8_t>(flags::end_headers | (end_stream ? flags::end_stream : 0)),
                   stream, block(fields)));
    }
    void data(std::uint32_t stream, std::string_view text, bool end_stream) {
        send(frame(FrameType::data, end_stream ? flags::end_stream : 0, stream, text));
    }
    // The default opaque data is eight bytes, the size a PING payload must have.
    void ping(std::string_view opaque = "12345678") { send(frame(FrameType::ping, 0, 0, opaque)); }

    // Everything the session has to send now, as the adapter's writer would take it.
    std::vector<SentFrame> output() {
        // One take_output call may not hand over everything, so calls repeat until one adds
        // nothing.
        std::string all, out;
        do {
            out.clear();
            session.take_output(out);
            all += out;
        } while (!out.empty());
        return split_frames(all);
    }

    // Plays the handler: takes the next request, checks its stream, answers it.
    void answer_next(std::uint32_t stream, unsigned status = 200, std::string body = "pong\n",
                     std::string_view content_type = "text/plain; charset=utf-8") {
        std::optional<NewRequest> request = session.next_request();
        ASSERT_TRUE(request.has_value());
        ASSERT_EQ(request->stream_id, stream);
        session.answer(stream, status, content_type, std::move(body));
    }

    Fields decode(const SentFrame& f) {
        HeadersFrame parsed;
        // parse_headers removes padding and priority fields, leaving only the fragment for the
        // long-lived decoder.
        EXPECT_TRUE(parse_headers(f.header, as_bytes(f.payload), parsed).ok());
        struct Sink final : HeaderSink {
            Fields fields;
            void on_field(std::string_view n, std::string_view v) override { fields.emplace_back(n, v); }
        } sink;
        EXPECT_EQ(decoder.decode(parsed.fragment, sink), HpackError::none);
        return sink.fields;
    }
};

// Returns the first match only; the default stream 0 fits connection-level frames such as PING and
// GOAWAY.
inline const SentFrame* find_frame(const std::vector<SentFrame>& frames, FrameType type, std::uint32_t stream = 0) {
    for (const SentFrame& f : frames)
        if (f.is(type) && f.header.stream_id == stream) return &f;
    return nullptr;
}

// A script that must end the connection: GOAWAY with `code` as the last frame sent.
struct ConnectionErrorCase {
    std::string_view what;
    std::function<void(Client&)> script;
    ErrorCode code;
};

inline void expect_goaway_after(Client& client, const ConnectionErrorCase& c) {
    c.script(client);
    const std::vector<SentFrame> frames = client.output();
    ASSERT_FALSE(frames.empty()) << c.what;
    // GOAWAY must be the last frame: nothing may follow once the connection is being ended.
    EXPECT_TRUE(frames.back().is(FrameType::goaway)) << c.what;
    EXPECT_EQ(frames.back().error_code(), c.code) << c.what;
    EXPECT_TRUE(client.session.finished()) << c.what;
}

}  // namespace plivand::http::h2::test
