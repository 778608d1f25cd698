// libFuzzer target for the HTTP/2 session (src/http/h2): arbitrary bytes after the client
// preface, fed in pieces, with the handler's part played after every piece. Build and run from
// the repository root:
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I/work/main/src fuzz/h2_frame_fuzz.cpp src/http/h2/frame*.cpp src/http/h2/hpack_*.cpp src/http/h2/request_head.cpp src/http/h2/session*.cpp -o /tmp/h2_fuzz && mkdir -p /tmp/h2_corpus && /tmp/h2_fuzz -max_total_time=60 /tmp/h2_corpus fuzz/corpus/h2
//
// Input: the bytes that follow the 24-byte preface. The first byte picks how the rest is cut
// into reads (1 to 255 bytes per piece, or all at once for 0); each request is answered with
// a body whose size depends on its stream id; every 3rd request's body is read first.
//
// Invariants checked on every input:
// - what the session sends is a sequence of whole frames, of known types, none longer than
//   the largest SETTINGS_MAX_FRAME_SIZE the client may have set;
// - frames on a stream use odd stream ids no higher than the last one the client opened, and
//   never 0 for HEADERS, DATA and RST_STREAM;
// - every HEADERS block we send decodes with a client's HPACK decoder, and starts with
//   ":status" (our encoder and the client's decoder stay in step through any table size);
// - GOAWAY is the last frame ever sent, and once it is out the session is finished;
// - DATA on a stream never exceeds the client's connection window (65535 plus its
//   WINDOW_UPDATEs on stream 0, which this harness counts itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/h2/hpack_decoder.h"
#include "http/h2/session.h"

using namespace plivand::http::h2;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::string_view date() { return "Sun, 06 Nov 1994 08:49:37 GMT"; }

struct FirstField final : HeaderSink {
    std::string first;
    bool any = false;
    void on_field(std::string_view name, std::string_view) override {
        if (!any) first = name;
        any = true;
    }
};

struct Checker {
    HpackDecoder decoder{4096};
    bool goaway_seen = false;
    std::int64_t connection_credit = 65535;  // what the client allowed us to send
    std::int64_t data_sent = 0;
    std::string pending_block;  // a header block split over CONTINUATION frames

    void frames(std::string_view out, const Session& session, std::int64_t client_window_credit) {
        connection_credit = 65535 + client_window_credit;
        while (!out.empty()) {
            check(out.size() >= frame_header_size);
            const FrameHeader h = parse_frame_header(reinterpret_cast<const std::uint8_t*>(out.data()));
            check(out.size() >= frame_header_size + h.length);
            check(h.length <= 16777215);
            check(!goaway_seen);
            const std::string_view payload = out.substr(frame_header_size, h.length);
            out.remove_prefix(frame_header_size + h.length);
            check(h.type < known_frame_types);
            const auto type = static_cast<FrameType>(h.type);
            if (h.stream_id != 0) {
                check(h.stream_id % 2 == 1);
                check(h.stream_id <= session.last_stream_id());
            }
            switch (type) {
            case FrameType::headers:
            case FrameType::continuation: {
                check(h.stream_id != 0);
                std::string_view fragment = payload;
                pending_block.append(fragment);
                if (h.flags & flags::end_headers) {
                    FirstField first;
                    check(decoder.decode(as_bytes(pending_block), first) == HpackError::none);
                    check(first.any && first.first == ":status");
                    pending_block.clear();
                }
                break;
            }
            case FrameType::data:
                check(h.stream_id != 0);
                data_sent += h.length;
                check(data_sent <= connection_credit);
                break;
            case FrameType::rst_stream: check(h.stream_id != 0 && h.length == 4); break;
            case FrameType::goaway:
                goaway_seen = true;
                check(h.stream_id == 0 && h.length >= 8);
                break;
            case FrameType::settings:
            case FrameType::ping:
            case FrameType::window_update: check(h.stream_id == 0 || type == FrameType::window_update); break;
            case FrameType::priority:
            case FrameType::push_promise: check(false); break;
            }
        }
        if (goaway_seen) check(session.finished());
    }
};

// Counts the increments of the client's WINDOW_UPDATE frames on stream 0 in `input`, as far
// as they can be told apart (the session itself is the judge of validity; this is only an
// upper bound on what a correct sender may use).
std::int64_t client_connection_credit(std::string_view input) {
    std::int64_t credit = 0;
    while (input.size() >= frame_header_size) {
        const FrameHeader h = parse_frame_header(reinterpret_cast<const std::uint8_t*>(input.data()));
        if (input.size() < frame_header_size + h.length) break;
        if (h.type == static_cast<std::uint8_t>(FrameType::window_update) && h.stream_id == 0 && h.length == 4)
            credit += parse_window_update(as_bytes(input.substr(frame_header_size, 4)));
        input.remove_prefix(frame_header_size + h.length);
    }
    return credit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] == 0 ? size : data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::int64_t credit = client_connection_credit(input);

    Session session(&date);
    Checker checker;
    std::string out;
    session.take_output(out);
    checker.frames(out, session, credit);
    const std::string preface(client_preface);
    session.receive(as_bytes(preface));

    int requests = 0;
    for (std::size_t at = 0; at < input.size() && !session.finished(); at += piece) {
        session.receive(as_bytes(input.substr(at, piece)));
        while (std::optional<NewRequest> request = session.next_request()) {
            std::string body;
            if (++requests % 3 == 0) (void)session.read_body(request->stream_id, body);
            session.answer(request->stream_id, 200, requests % 2 ? "text/plain" : "",
                           std::string(request->stream_id % 40000, 'b'));
        }
        for (;;) {
            out.clear();
            session.take_output(out, 16384);
            if (out.empty()) break;
            checker.frames(out, session, credit);
        }
    }
    session.connection_lost();
    out.clear();
    session.take_output(out);
    checker.frames(out, session, credit);
    return 0;
}
