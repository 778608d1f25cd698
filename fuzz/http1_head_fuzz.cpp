// libFuzzer target for the HTTP/1 request path without sockets: the request parser with its
// limits (src/http/h1/request_parser), driven the way a connection drives it, and the answer
// writer on what it parsed. Build and run from the repository root:
//
//   clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I/work/main/src fuzz/http1_head_fuzz.cpp src/http/h1/request_parser.cpp src/http/h1/answer_writer.cpp src/http/exchange.cpp src/http/date_text.cpp src/http/status.cpp -o /tmp/http1_fuzz && mkdir -p /tmp/http1_corpus && /tmp/http1_fuzz -max_total_time=60 /tmp/http1_corpus fuzz/corpus/http1
//
// Input: the first byte picks how the rest arrives (1 to 255 bytes per read, or all at once
// for 0); the rest is what a client sends on one connection. Requests are served in order
// as the connection serves them; every second request's body is gathered, the others' drained.
//
// Invariants checked on every input:
// - the same bytes give the same requests, bodies and refusals whether they arrive at once or
//   in pieces (no outcome depends on where reads split), with one known exception: once Beast
//   has seen part of a head it parses on only when the head's empty line arrives, so a head
//   that never ends can be refused (400, 414, 431) when it arrives at once but wait (or reach
//   431 at the buffer limit) when it arrives in pieces;
// - a parser never uses more bytes than it was given, and an incomplete head always leaves
//   room to read more; a head is never longer than the read buffer;
// - a refused head is answered 400, 414 or 431; a parsed head has version 1.0 or 1.1, a
//   target of ASCII bytes no longer than 65534, at most 100 fields, field names that are
//   tokens and values without CR, LF, NUL or surrounding blanks;
// - a failed body names its reason; the answer head written for a request is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "http/h1/answer_writer.h"
#include "http/h1/request_parser.h"

using namespace plivand::http;
using namespace plivand::http::h1;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t max_requests = 32;

struct Outcome {
    Progress head = Progress::incomplete;
    unsigned status = 0;
    std::size_t head_start = 0;  // offset in the input where this request begins
    std::string method, target;
    int version = 0;
    bool keep_alive = false, expect_continue = false;
    std::vector<std::string> fields;
    Progress body = Progress::incomplete;
    std::string body_text, failure;
    bool operator==(const Outcome&) const = default;
};

bool is_tchar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void check_head(const RequestHead& head) {
    check(head.version == 10 || head.version == 11);
    check(!head.method.empty());
    for (char c : head.method) check(is_tchar(c));
    check(!head.target.empty() && head.target.size() <= max_target_length);
    for (char c : head.target) check(c > 0x20 && c < 0x7f);
    check(head.fields.size() <= max_header_fields);
    for (const FieldView& f : head.fields) {
        check(!f.name.empty());
        for (char c : f.name) check(is_tchar(c));
        for (char c : f.value) check(c != '\r' && c != '\n' && c != '\0');
        if (!f.value.empty()) {
            check(f.value.front() != ' ' && f.value.front() != '\t');
            check(f.value.back() != ' ' && f.value.back() != '\t');
        }
    }
    if (head.version == 10) check(!head.expect_continue);
}

void check_answer(const RequestHead& head) {
    Answer answer{200, "text/plain; charset=utf-8", "2024125"};
    std::string out;
    append_answer_head(out, answer, {head.version, head.version == 10 && head.keep_alive, head.method == "HEAD"});
    check(out.starts_with(head.version == 10 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n"));
    check(out.ends_with("\r\n\r\n"));
    check(out.find("\r\n\r\n") == out.size() - 4);
}

// The connection's loop over `input`, reading at most `piece` bytes at a time.
std::vector<Outcome> serve(std::string_view input, std::size_t piece) {
    std::vector<Outcome> outcomes;
    std::string buffer;
    std::size_t offset = 0;
    const auto read = [&](std::size_t room) {
        check(room > 0);
        const std::size_t n = std::min({piece, room, input.size() - offset});
        buffer.append(input.substr(offset, n));
        offset += n;
        return n > 0;
    };
    RequestHead head;
    while (outcomes.size() < max_requests) {
        Outcome& o = outcomes.emplace_back();
        o.head_start = offset - buffer.size();
        RequestParser parser(head);
        for (;;) {
            const std::size_t before = buffer.size();
            const Fed fed = parser.feed_head(buffer);
            check(fed.used <= before);
            buffer.erase(0, fed.used);
            o.head = fed.progress;
            if (fed.progress != Progress::incomplete) break;
            if (!read(parser.head_room(buffer.size()))) return outcomes;
        }
        if (o.head == Progress::failed) {
            o.status = parser.rejection_status();
            check(o.status == 400 || o.status == 414 || o.status == 431);
            return outcomes;
        }
        check_head(head);
        check_answer(head);
        o.method = head.method;
        o.target = head.target;
        o.version = head.version;
        o.keep_alive = head.keep_alive;
        o.expect_continue = head.expect_continue;
        for (const FieldView& f : head.fields) o.fields.push_back(std::string(f.name) + ':' + std::string(f.value));

        const bool gather = outcomes.size() % 2 == 0;
        if (!gather && !parser.body_done() && (head.expect_continue || !head.keep_alive)) return outcomes;
        for (;;) {
            const std::size_t before = buffer.size();
            const Fed fed = parser.feed_body(buffer, gather ? &o.body_text : nullptr);
            check(fed.used <= before);
            buffer.erase(0, fed.used);
            o.body = fed.progress;
            if (fed.progress == Progress::failed) {
                o.failure = parser.body_failure();
                check(!o.failure.empty());
                return outcomes;
            }
            if (fed.progress == Progress::complete) break;
            if (!read(max_read_buffer - buffer.size())) return outcomes;
        }
        if (!head.keep_alive) return outcomes;
    }
    return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] == 0 ? max_read_buffer : data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<Outcome> in_pieces = serve(input, piece);
    if (piece == max_read_buffer) return 0;
    const std::vector<Outcome> at_once = serve(input, max_read_buffer);
    check(in_pieces.size() == at_once.size());
    for (std::size_t i = 0; i + 1 < at_once.size(); ++i) check(in_pieces[i] == at_once[i]);
    const Outcome& a = at_once.back();
    const Outcome& p = in_pieces.back();
    std::string_view rest = input.substr(a.head_start);
    while (rest.starts_with("\r\n")) rest.remove_prefix(2);
    const std::size_t end = rest.find("\r\n\r\n");
    const bool unended = end == std::string_view::npos || end + 4 > max_read_buffer;
    const bool unended_head_refused_early =
        unended && a.head == Progress::failed &&
        (p.head == Progress::incomplete || (p.head == Progress::failed && p.status == 431));
    check(p == a || unended_head_refused_early);
    return 0;
}
