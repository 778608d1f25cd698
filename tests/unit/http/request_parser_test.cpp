// The HTTP/1 request parser, fed the way a connection feeds it: whole, and in pieces of every
// small size, so no outcome depends on where the reads happen to split the bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/h1/request_parser.h"

namespace plivand::http::h1 {
// Readable failures: the outcome by name.
void PrintTo(Progress p, std::ostream* os) {
    *os << (p == Progress::complete ? "complete" : p == Progress::failed ? "failed" : "incomplete");
}
}  // namespace plivand::http::h1

namespace {

using namespace plivand::http::h1;

// What read_head observed when it stopped.
struct HeadOutcome {
    Progress progress = Progress::incomplete;
    unsigned status = 0;  // when failed
    std::size_t left = 0;  // bytes still buffered after a complete head
};

// Plays the connection's read loop: the buffer holds what arrived and was not used; reads
// bring `piece` bytes at most, never more than the parser leaves room for.
HeadOutcome read_head(RequestParser& parser, std::string_view input, std::size_t piece) {
    // buffer is the connection's read buffer, bytes received but not yet consumed; offset counts
    // input bytes already moved into it.
    std::string buffer;
    std::size_t offset = 0;
    for (;;) {
        // The parser sees everything buffered and reports in used how much it consumed; those
        // bytes are erased before the next read, as a connection would.
        const Fed fed = parser.feed_head(buffer);
        buffer.erase(0, fed.used);
        // On completion, left counts the pipelined bytes: what stayed in the buffer plus what was
        // never read.
        if (fed.progress == Progress::complete) return {Progress::complete, 0, buffer.size() + input.size() - offset};
        if (fed.progress == Progress::failed) return {Progress::failed, parser.rejection_status(), 0};
        // head_room is how far the parser lets the buffer grow given what it holds; a parser that
        // still wants input must allow at least one byte.
        const std::size_t room = parser.head_room(buffer.size());
        EXPECT_GT(room, 0u);
        // Exhausted input means the head is cut off; a room of 0 ends the loop instead of
        // repeating zero-byte reads after the expectation above fails.
        if (offset == input.size() || room == 0) return {Progress::incomplete, 0, 0};
        // Each read takes the smallest of the piece size, the room and the input left; with piece
        // 1 << 20 the room is what limits it.
        const std::size_t n = std::min({piece, room, input.size() - offset});
        buffer.append(input.substr(offset, n));
        offset += n;
    }
}

// One byte splits every token and line ending; 2, 3, 7 and 16 put splits at varied offsets; 1 <<
// 20 feeds as much as the parser allows per read.
const std::vector<std::size_t> piece_sizes = {1, 2, 3, 7, 16, 1 << 20};

// count lines of the form X-F<i>: v, each a distinct field name.
std::string fields(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "X-F" + std::to_string(i) + ": v\r\n";
    return out;
}

struct HeadCase {
    const char* name;
    std::string bytes;
    Progress progress;
    unsigned status;  // for failed heads
};

// A request line and Host field without the final empty line, so rows can end the head or leave it
// open.
const std::string get = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Transfer-Encoding passes only with chunked last and once across all its fields, without a
// parameter, in HTTP/1.1 and never beside Content-Length; Content-Length may repeat or list only
// agreeing values and must fit 64 bits, so 18446744073709551615 passes and one more fails.
std::vector<HeadCase> head_cases() {
    using P = Progress;
    // A target of 1 + 65533 = 65534 bytes; one more 'a' makes the 65535-byte row.
    const std::string t65534 = "/" + std::string(65533, 'a');
    // 100 fields complete and 101 fail with 431; a 65534-byte target completes and 65535 fails
    // with 414. For the head of exactly the limit the request line is 16 bytes, 'A: ' 3 and the
    // two closing CRLFs 4, so 23 + (max_read_buffer - 23) = max_read_buffer; one more value byte
    // gives 431.
    return {
        {"simple", get + "\r\n", P::complete, 0},
        {"http/1.0 no fields", "GET / HTTP/1.0\r\n\r\n", P::complete, 0},
        {"one leading empty line", "\r\n" + get + "\r\n", P::complete, 0},
        {"many leading empty lines", "\r\n\r\n\r\n" + get + "\r\n", P::complete, 0},
        {"leading bare LF", "\n" + get + "\r\n", P::failed, 400},
        {"cut off", get, P::incomplete, 0},
        {"cut off in the request line", "GET /pi", P::incomplete, 0},
        {"only empty lines", "\r\n\r\n\r", P::incomplete, 0},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", P::failed, 400},
        {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", P::failed, 400},
        {"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", P::failed, 400},
        {"lower-case version", "GET / http/1.1\r\n\r\n", P::failed, 400},
        {"no version", "GET /\r\n\r\n", P::failed, 400},
        {"short version ending the head", "GET / 2\r\n\r\n", P::failed, 400},
        {"short version before fields", "GET / HTTP/1\r\nA: b\r\n\r\n", P::failed, 400},
        {"the HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", P::failed, 400},
        {"bad method token", "G(T / HTTP/1.1\r\n\r\n", P::failed, 400},
        {"empty method", " / HTTP/1.1\r\n\r\n", P::failed, 400},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", P::failed, 400},
        {"tab separator", "GET\t/ HTTP/1.1\r\n\r\n", P::failed, 400},
        {"trailing space after version", "GET / HTTP/1.1 \r\n\r\n", P::failed, 400},
        {"control byte in target", std::string("GET /p\x01 HTTP/1.1\r\n\r\n"), P::failed, 400},
        {"DEL in target", "GET /p\x7f HTTP/1.1\r\n\r\n", P::failed, 400},
        {"non-ASCII target", "GET /p\xc3\xa9 HTTP/1.1\r\n\r\n", P::failed, 400},
        {"bare LF after request line", "GET / HTTP/1.1\n\r\n", P::failed, 400},
        {"bare LF after a field", "GET / HTTP/1.1\r\nA: b\n\r\n", P::failed, 400},
        {"bare LF ending the head", "GET / HTTP/1.1\r\nA: b\r\n\n", P::failed, 400},
        {"CR without LF in a value", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", P::failed, 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", P::failed, 400},
        {"tab before colon", "GET / HTTP/1.1\r\nHost\t: x\r\n\r\n", P::failed, 400},
        {"whitespace before the first field", "GET / HTTP/1.1\r\n Host: x\r\n\r\n", P::failed, 400},
        {"empty field name", "GET / HTTP/1.1\r\n: x\r\n\r\n", P::failed, 400},
        {"separator in field name", "GET / HTTP/1.1\r\nA(b: x\r\n\r\n", P::failed, 400},
        {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", P::failed, 400},
        {"NUL in value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26), P::failed, 400},
        {"control byte in value", "GET / HTTP/1.1\r\nA: b\x1f\r\n\r\n", P::failed, 400},
        {"DEL in value", "GET / HTTP/1.1\r\nA: b\x7f\r\n\r\n", P::failed, 400},
        {"obs-text in value", "GET / HTTP/1.1\r\nA: b\xe9\r\n\r\n", P::complete, 0},
        {"tab inside value", "GET / HTTP/1.1\r\nA: b\tc\r\n\r\n", P::complete, 0},
        {"empty value", "GET / HTTP/1.1\r\nA:\r\nB: \r\n\r\n", P::complete, 0},
        {"obs-fold", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", P::failed, 400},
        {"obs-fold with tab", "GET / HTTP/1.1\r\nA: b\r\n\tc\r\n\r\n", P::failed, 400},
        {"obs-fold after empty value", "GET / HTTP/1.1\r\nA:\r\n c\r\n\r\n", P::failed, 400},
        {"obs-fold of blanks", "GET / HTTP/1.1\r\nA:\r\n \r\n\r\n", P::failed, 400},
        {"long obs-fold", "GET / HTTP/1.1\r\nA: b\r\n " + std::string(5000, 'c') + "\r\n\r\n", P::failed, 400},
        {"content-length", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", P::complete, 0},
        {"content-length with leading zeros", "POST / HTTP/1.1\r\nContent-Length: 005\r\n\r\n", P::complete, 0},
        {"content-length agreeing twice", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", P::complete, 0},
        {"content-length list agreeing", "POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n", P::complete, 0},
        {"content-length conflicting", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", P::failed, 400},
        {"content-length list conflicting", "POST / HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n", P::failed, 400},
        {"content-length plus sign", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", P::failed, 400},
        {"content-length negative", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", P::failed, 400},
        {"content-length empty", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", P::failed, 400},
        {"content-length hex", "POST / HTTP/1.1\r\nContent-Length: 0x5\r\n\r\n", P::failed, 400},
        {"content-length with inner space", "POST / HTTP/1.1\r\nContent-Length: 5 5\r\n\r\n", P::failed, 400},
        {"content-length 2^64-1", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n", P::complete, 0},
        {"content-length 2^64", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n", P::failed, 400},
        {"content-length huge", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", P::failed, 400},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", P::complete, 0},
        {"chunked in capitals", "POST / HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n", P::complete, 0},
        {"gzip, chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", P::complete, 0},
        {"gzip then chunked in two fields", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", P::complete, 0},
        {"chunked, gzip", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", P::failed, 400},
        {"gzip only", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", P::failed, 400},
        {"chunked twice in one field", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", P::failed, 400},
        {"chunked twice in two fields", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", P::failed, 400},
        {"chunked then gzip in two fields", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", P::failed, 400},
        {"empty transfer-encoding", "POST / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n", P::failed, 400},
        {"chunked with a parameter", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked;q=1\r\n\r\n", P::failed, 400},
        {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", P::failed, 400},
        {"chunked and content-length", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", P::failed, 400},
        {"content-length and chunked", "POST / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", P::failed, 400},
        {"invalid connection list", "GET / HTTP/1.1\r\nConnection: keep alive\r\n\r\n", P::failed, 400},
        {"100 fields", "GET / HTTP/1.1\r\n" + fields(100) + "\r\n", P::complete, 0},
        {"101 fields", "GET / HTTP/1.1\r\n" + fields(101) + "\r\n", P::failed, 431},
        {"65534-byte target", "GET " + t65534 + " HTTP/1.1\r\n\r\n", P::complete, 0},
        {"65535-byte target", "GET " + t65534 + "a HTTP/1.1\r\n\r\n", P::failed, 414},
        {"head of exactly the limit",
         "GET / HTTP/1.1\r\nA: " + std::string(max_read_buffer - 23, 'v') + "\r\n\r\n", P::complete, 0},
        {"head one byte over the limit",
         "GET / HTTP/1.1\r\nA: " + std::string(max_read_buffer - 22, 'v') + "\r\n\r\n", P::failed, 431},
        {"head that never ends", "GET / HTTP/1.1\r\n" + std::string(max_read_buffer, 'a'), P::failed, 431},
        {"target over the whole buffer", "GET /" + std::string(max_read_buffer, 'a'), P::failed, 431},
        {"many fields over the limit", "GET / HTTP/1.1\r\n" + std::string(max_read_buffer / 4, 'a') + ": b\r\n" +
                                         std::string(max_read_buffer, 'x'), P::failed, 431},
    };
}

// Every head row runs at every piece size, so an outcome that changed with where reads split shows
// up as a failure naming the row and size.
TEST(RequestParserHead, TableOfHeadsInEveryPieceSize) {
    for (const HeadCase& c : head_cases()) {
        for (const std::size_t piece : piece_sizes) {
            if (piece < 16 && c.bytes.size() > 20000) continue;  // the same code path, only slower
            RequestHead head;
            RequestParser parser(head);
            // A fresh parser and head per run, so no state carries over between piece sizes.
            const HeadOutcome got = read_head(parser, c.bytes, piece);
            EXPECT_EQ(got.progress, c.progress) << c.name << ", pieces of " << piece;
            // The status is compared only for failures; other outcomes leave it 0.
            if (c.progress == Progress::failed) {
                EXPECT_EQ(got.status, c.status) << c.name << ", pieces of " << piece;
            }
        }
    }
}

// What the parser must keep from a complete head.
struct ParsedCase {
    const char* name;
    std::string bytes;
    std::string method, target;
    int version;
    bool keep_alive, expect_continue;
    std::vector<std::pair<std::string, std::string>> fields;
    // The first Host field's value, whatever the name's case; nullopt when there is none.
    std::optional<std::string> host;
};

std::vector<ParsedCase> parsed_cases() {
    // HTTP/1.1 stays open unless a close token appears in any Connection field, in any case;
    // HTTP/1.0 closes unless keep-alive appears, and close wins over it. Proxy-Connection counts
    // for neither. expect_continue needs an exact 100-continue token, any case, in 1.1 only.
    // Values lose surrounding blanks; names keep their spelling.
    return {
        {"1.1 default", "GET /ping?x=1 HTTP/1.1\r\nHost: 127.0.0.1:47890\r\n\r\n", "GET", "/ping?x=1", 11, true, false,
         {{"Host", "127.0.0.1:47890"}}, "127.0.0.1:47890"},
        {"1.1 close", "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "GET", "/", 11, false, false,
         {{"Connection", "close"}}, std::nullopt},
        {"1.1 close in a list", "GET / HTTP/1.1\r\nConnection: foo, CLOSE\r\n\r\n", "GET", "/", 11, false, false,
         {{"Connection", "foo, CLOSE"}}, std::nullopt},
        {"1.1 close in a second field", "GET / HTTP/1.1\r\nConnection: keep-alive\r\nconnection: close\r\n\r\n", "GET",
         "/", 11, false, false, {{"Connection", "keep-alive"}, {"connection", "close"}}, std::nullopt},
        {"1.0 default", "GET / HTTP/1.0\r\n\r\n", "GET", "/", 10, false, false, {}, std::nullopt},
        {"1.0 keep-alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET", "/", 10, true, false,
         {{"Connection", "Keep-Alive"}}, std::nullopt},
        {"1.0 keep-alive and close", "GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", "GET", "/", 10, false,
         false, {{"Connection", "keep-alive, close"}}, std::nullopt},
        {"1.0 proxy-connection is not connection", "GET / HTTP/1.0\r\nProxy-Connection: keep-alive\r\n\r\n", "GET", "/",
         10, false, false, {{"Proxy-Connection", "keep-alive"}}, std::nullopt},
        {"1.1 proxy-connection close is not close", "GET / HTTP/1.1\r\nProxy-Connection: close\r\n\r\n", "GET", "/", 11,
         true, false, {{"Proxy-Connection", "close"}}, std::nullopt},
        {"expect", "POST /start HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n", "POST", "/start", 11,
         true, true, {{"Expect", "100-Continue"}, {"Content-Length", "2"}}, std::nullopt},
        {"expect among others", "POST / HTTP/1.1\r\nExpect: foo\r\nExpect: 100-continue\r\n\r\n", "POST", "/", 11, true,
         true, {{"Expect", "foo"}, {"Expect", "100-continue"}}, std::nullopt},
        {"expect something else", "POST / HTTP/1.1\r\nExpect: 100-continued\r\n\r\n", "POST", "/", 11, true, false,
         {{"Expect", "100-continued"}}, std::nullopt},
        {"expect in 1.0", "POST / HTTP/1.0\r\nExpect: 100-continue\r\n\r\n", "POST", "/", 10, false, false,
         {{"Expect", "100-continue"}}, std::nullopt},
        {"values trimmed, names as sent", "GET / HTTP/1.1\r\nX-A:  b c \t\r\nhOsT:\tone\r\nHost: two\r\n\r\n", "GET",
         "/", 11, true, false, {{"X-A", "b c"}, {"hOsT", "one"}, {"Host", "two"}}, "one"},
        {"absolute form", "GET http://127.0.0.1:47890/ping HTTP/1.1\r\n\r\n", "GET", "http://127.0.0.1:47890/ping", 11,
         true, false, {}, std::nullopt},
        {"asterisk form", "OPTIONS * HTTP/1.1\r\n\r\n", "OPTIONS", "*", 11, true, false, {}, std::nullopt},
        {"upgrade is ignored", "GET / HTTP/1.1\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n\r\n", "GET",
         "/", 11, true, false, {{"Connection", "Upgrade, HTTP2-Settings"}, {"Upgrade", "h2c"}}, std::nullopt},
    };
}

// Parses every row at every piece size and compares the kept parts, every field included, in
// order.
TEST(RequestParserHead, KeepsWhatTheRouteAndTheConnectionNeed) {
    for (const ParsedCase& c : parsed_cases()) {
        for (const std::size_t piece : piece_sizes) {
            RequestHead head;
            RequestParser parser(head);
            const HeadOutcome got = read_head(parser, c.bytes, piece);
            // ASSERT stops the row here, since the parts below mean nothing for an unfinished
            // head.
            ASSERT_EQ(got.progress, Progress::complete) << c.name << ", pieces of " << piece;
            EXPECT_EQ(head.method, c.method) << c.name;
            EXPECT_EQ(head.target, c.target) << c.name;
            EXPECT_EQ(head.version, c.version) << c.name;
            EXPECT_EQ(head.keep_alive, c.keep_alive) << c.name;
            EXPECT_EQ(head.expect_continue, c.expect_continue) << c.name;
            EXPECT_EQ(head.host, c.host) << c.name;
            // Fields are compared by position, so both order and count must match.
            ASSERT_EQ(head.fields.size(), c.fields.size()) << c.name;
            for (std::size_t i = 0; i < c.fields.size(); ++i) {
                EXPECT_EQ(head.fields[i].name, c.fields[i].first) << c.name << ", field " << i;
                EXPECT_EQ(head.fields[i].value, c.fields[i].second) << c.name << ", field " << i;
            }
        }
    }
}

// Two requests in one buffer: parsing the first must consume only its own bytes.
TEST(RequestParserHead, LeavesPipelinedBytesInTheBuffer) {
    const std::string two = "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
    std::string buffer = two;
    RequestHead head;
    {
        RequestParser parser(head);
        // With the whole buffer available, used covers exactly the first head.
        const Fed fed = parser.feed_head(buffer);
        ASSERT_EQ(fed.progress, Progress::complete);
        EXPECT_EQ(head.target, "/a");
        buffer.erase(0, fed.used);
        // A request without Content-Length or Transfer-Encoding has no body, so feed_body
        // completes without consuming any byte.
        EXPECT_EQ(parser.feed_body(buffer, nullptr).progress, Progress::complete);
    }
    // The second request is left intact for the next parser.
    EXPECT_EQ(buffer, "GET /b HTTP/1.1\r\n\r\n");
    // A new parser fills the same head object, so target now reads /b.
    RequestParser next(head);
    const Fed fed = next.feed_head(buffer);
    ASSERT_EQ(fed.progress, Progress::complete);
    // The second head ends the buffer, so it consumes all of it.
    EXPECT_EQ(fed.used, buffer.size());
    EXPECT_EQ(head.target, "/b");
}

// What read_request saw: the outcome, the body gathered, the parser's failure text and the bytes
// after the body.
struct BodyOutcome {
    Progress progress = Progress::incomplete;
    std::string body;
    std::string failure;
    std::string left;  // bytes that belong to the next request
};

// Head, then body, in pieces: as the connection does it.
BodyOutcome read_request(std::string_view input, std::size_t piece) {
    RequestHead head;
    RequestParser parser(head);
    std::string buffer;
    std::size_t offset = 0;
    // more reads one piece, bounded by the room and the remaining input, and returns false when no
    // byte could be added.
    const auto more = [&](std::size_t room) {
        const std::size_t n = std::min({piece, room, input.size() - offset});
        buffer.append(input.substr(offset, n));
        offset += n;
        return n > 0;
    };
    for (;;) {
        const Fed fed = parser.feed_head(buffer);
        buffer.erase(0, fed.used);
        if (fed.progress == Progress::complete) break;
        if (fed.progress == Progress::failed) return {Progress::failed, "", "head refused", ""};
        // No byte could be read while the head is unfinished, so the outcome stays incomplete.
        if (!more(parser.head_room(buffer.size()))) return {};
    }
    BodyOutcome out;
    for (;;) {
        // Body bytes go into out.body; used covers both the framing and the data consumed.
        const Fed fed = parser.feed_body(buffer, &out.body);
        buffer.erase(0, fed.used);
        // Complete or failed both end the request; left joins the buffered bytes and the unread
        // input, which belong to the next request.
        if (fed.progress != Progress::incomplete) {
            out.progress = fed.progress;
            out.failure = parser.body_failure();
            out.left = buffer + std::string(input.substr(offset));
            return out;
        }
        // Body reads may fill the buffer up to max_read_buffer; when nothing more comes, the body
        // is cut off and stays incomplete.
        if (!more(max_read_buffer - buffer.size())) return out;
    }
}

// A body row; body_or_failure is the expected body when complete and the failure text when failed.
struct BodyCase {
    const char* name;
    std::string bytes;
    Progress progress;
    std::string body_or_failure;
    // Compared only for complete rows; empty when nothing follows the request.
    std::string left = "";
};

std::vector<BodyCase> body_cases() {
    using P = Progress;
    // Chunk size 10000000000000000 has seventeen hex digits, one more than 64 bits can hold; size
    // 3 followed by hello fails because the three data bytes are not followed by CRLF.
    const std::string post = "POST /start HTTP/1.1\r\n";
    // Extensions and trailers may be long as long as each fits in max_read_buffer; past that the
    // failure names the header or trailer section.
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
    return {
        {"no body", post + "\r\nGET", P::complete, "", "GET"},
        {"content-length 0", post + "Content-Length: 0\r\n\r\nGET", P::complete, "", "GET"},
        {"content-length", post + "Content-Length: 5\r\n\r\nhelloGET", P::complete, "hello", "GET"},
        {"content-length cut off", post + "Content-Length: 9\r\n\r\nhello", P::incomplete, ""},
        {"1.0 content-length", "POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", P::complete, "abc"},
        {"chunked", chunked + "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nGET", P::complete, "hello world", "GET"},
        {"chunked upper-case hex", chunked + "A\r\n0123456789\r\n0\r\n\r\n", P::complete, "0123456789"},
        {"chunked leading zeros", chunked + "0005\r\nhello\r\n000\r\n\r\n", P::complete, "hello"},
        {"chunked empty", chunked + "0\r\n\r\n", P::complete, ""},
        {"last chunk line, then its end a byte at a time", chunked + "0\r\n\r\nGET", P::complete, "", "GET"},
        {"short malformed tail", chunked + "0\r\r\n", P::failed, "invalid chunked framing"},
        {"last chunk line and one byte", chunked + "0\r\nX", P::incomplete, ""},
        {"chunk extensions", chunked + "5;a=b;c\r\nhello\r\n0;last=\"yes; really\"\r\n\r\n", P::complete, "hello"},
        {"chunk extension with spaces", chunked + "5 ; a = b\r\nhello\r\n0\r\n\r\n", P::complete, "hello"},
        {"trailers", chunked + "5\r\nhello\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\nGET", P::complete, "hello", "GET"},
        {"long chunk extension that fits",
         chunked + "5;x=" + std::string(100000, 'e') + "\r\nhello\r\n0\r\n\r\n", P::complete, "hello"},
        {"chunk extension longer than the buffer", chunked + "5;x=" + std::string(max_read_buffer, 'e'), P::failed,
         "chunk header or trailer section too long"},
        {"trailers longer than the buffer", chunked + "0\r\nX: " + std::string(max_read_buffer, 'e'), P::failed,
         "chunk header or trailer section too long"},
        {"bad chunk size", chunked + "x\r\nhello\r\n0\r\n\r\n", P::failed, "invalid chunked framing"},
        {"negative chunk size", chunked + "-5\r\nhello\r\n0\r\n\r\n", P::failed, "invalid chunked framing"},
        {"chunk size overflow", chunked + "10000000000000000\r\n", P::failed, "invalid chunked framing"},
        {"0x prefix", chunked + "0x5\r\nhello\r\n0\r\n\r\n", P::failed, "invalid chunked framing"},
        {"bad chunk extension", chunked + "5;=b\r\nhello\r\n0\r\n\r\n", P::failed, "invalid chunked framing"},
        {"chunk data too long", chunked + "3\r\nhello\r\n0\r\n\r\n", P::failed, "invalid chunked framing"},
        {"chunk size line with bare LF", chunked + "5\nhello\r\n0\r\n\r\n", P::failed, "invalid chunked framing"},
        {"bad trailer field", chunked + "0\r\nX : y\r\n\r\n", P::failed, "invalid trailer field"},
        {"content-length in trailers", chunked + "0\r\nContent-Length: 5\r\n\r\n", P::failed, "invalid trailer field"},
        {"chunked cut off in data", chunked + "5\r\nhel", P::incomplete, ""},
        {"chunked cut off before the last chunk", chunked + "5\r\nhello\r\n", P::incomplete, ""},
        {"chunked cut off in trailers", chunked + "0\r\nX: y\r\n", P::incomplete, ""},
    };
}

// Every body row at every piece size; complete rows compare body and leftover bytes, failed rows
// the failure text, and incomplete rows only the outcome.
TEST(RequestParserBody, TableOfBodiesInEveryPieceSize) {
    for (const BodyCase& c : body_cases()) {
        for (const std::size_t piece : piece_sizes) {
            // Large rows skip small pieces, as in the head table.
            if (piece < 16 && c.bytes.size() > 20000) continue;
            const BodyOutcome got = read_request(c.bytes, piece);
            EXPECT_EQ(got.progress, c.progress) << c.name << ", pieces of " << piece;
            if (c.progress == Progress::complete) {
                EXPECT_EQ(got.body, c.body_or_failure) << c.name << ", pieces of " << piece;
                EXPECT_EQ(got.left, c.left) << c.name << ", pieces of " << piece;
            }
            if (c.progress == Progress::failed) {
                EXPECT_EQ(got.failure, c.body_or_failure) << c.name << ", pieces of " << piece;
            }
        }
    }
}

// 150 trailer fields, over the head's 100-field limit, still complete: trailers are parsed without
// being added to head.fields or moving head.text's storage.
TEST(RequestParserBody, TrailerFieldsLeaveTheHeadAlone) {
    const std::string request =
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nX-A: one\r\n\r\n0\r\n" + fields(150) + "\r\n";
    RequestHead head;
    RequestParser parser(head);
    // The whole request is given at once; feed_head consumes only the head, and the body starts at
    // used.
    const Fed fed = parser.feed_head(request);
    ASSERT_EQ(fed.progress, Progress::complete);
    // Remembers where head.text's storage lives, to check below that parsing the trailers never
    // moved it.
    const char* text_before = head.text.data();
    std::string body;
    EXPECT_EQ(parser.feed_body(std::string_view(request).substr(fed.used), &body).progress, Progress::complete);
    // Transfer-Encoding and X-A only; none of the 150 trailer fields were added.
    EXPECT_EQ(head.fields.size(), 2u);
    EXPECT_EQ(head.text.data(), text_before);
    // X-A's value is still intact after the trailers were parsed.
    EXPECT_EQ(head.fields[1].value, "one");
}

}  // namespace
