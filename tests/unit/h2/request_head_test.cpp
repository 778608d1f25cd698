/*
 * Tests RequestHeadBuilder, which takes decoded fields one at a time through on_field and gives
 * its verdict in finish, filling a RequestHead when the verdict is ok. Each case builds a fresh
 * builder, so no state carries between cases. The cases follow RFC 9113 section 8 for requests and
 * trailers, the header list size limit counted as SETTINGS counts it, and the parts of the head a
 * handler reads: method, path, authority, regular fields, content length and the expect flag.
 */
#include "http/h2/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace plivand::http::h2 {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A valid GET that the cases edit: the pseudo-headers come first and :authority carries a port.
const Fields base = {{":method", "GET"}, {":scheme", "http"}, {":path", "/x?y"}, {":authority", "localhost:47890"}};

// Takes the list by value, so base never changes and edits can be nested.
Fields with(Fields fields, std::pair<std::string, std::string> extra) {
    fields.push_back(std::move(extra));
    return fields;
}

// erase_if drops every field of that name, so a duplicated field goes entirely.
Fields without(Fields fields, std::string_view name) {
    std::erase_if(fields, [&](const auto& f) { return f.first == name; });
    return fields;
}

// Feeds every field in order and returns only the verdict. The default kind is request, and the
// default limit is far above any list here, so only the size test passes a smaller one.
HeadVerdict judge(const Fields& fields, RequestHeadBuilder::Kind kind = RequestHeadBuilder::Kind::request,
                  std::uint64_t limit = 16777216) {
    RequestHeadBuilder builder(kind, limit);
    for (const auto& [name, value] : fields) builder.on_field(name, value);
    RequestHead head;
    return builder.finish(head);
}

struct Case {
    std::string_view what;
    Fields fields;
    HeadVerdict verdict;
};

TEST(RequestHead, JudgesRequestsByRfc9113Section8) {
    // Cases to note: Host may stand in for a missing :authority and, when both appear, must match
    // it ignoring case; an authority is required for the http scheme but not for urn; CONNECT
    // takes only :method and :authority; a value may hold inner spaces and tabs but may not begin
    // or end with them; TE passes only as exactly trailers; two equal content-length fields pass
    // while two different ones do not.
    const Case cases[] = {
        {"a plain GET", base, HeadVerdict::ok},
        {"regular fields after the pseudo-headers", with(base, {"accept", "*/*"}), HeadVerdict::ok},
        {"Host instead of :authority", with(without(base, ":authority"), {"host", "localhost"}), HeadVerdict::ok},
        {"Host equal to :authority", with(base, {"host", "LOCALHOST:47890"}), HeadVerdict::ok},
        {"TE: trailers", with(base, {"te", "trailers"}), HeadVerdict::ok},
        {"OPTIONS *", {{":method", "OPTIONS"}, {":scheme", "http"}, {":path", "*"}, {":authority", "a"}}, HeadVerdict::ok},
        {"CONNECT with :authority only", {{":method", "CONNECT"}, {":authority", "a:1"}}, HeadVerdict::ok},
        {"another scheme without authority", {{":method", "GET"}, {":scheme", "urn"}, {":path", "x"}}, HeadVerdict::ok},
        {"empty value", with(base, {"x-empty", ""}), HeadVerdict::ok},
        {"value with inner spaces and tabs", with(base, {"x-a", "b \t c"}), HeadVerdict::ok},

        {"uppercase name", with(base, {"X-Test", "ok"}), HeadVerdict::malformed},
        {"name with a space", with(base, {"x test", "ok"}), HeadVerdict::malformed},
        {"name with a colon inside", with(base, {"x:test", "ok"}), HeadVerdict::malformed},
        {"name with DEL", with(base, {"x\x7f", "ok"}), HeadVerdict::malformed},
        {"name with a non-ASCII byte", with(base, {"x\xc3\xa9", "ok"}), HeadVerdict::malformed},
        {"empty name", with(base, {"", "ok"}), HeadVerdict::malformed},
        {"value with NUL", with(base, {"x-a", std::string("a\0b", 3)}), HeadVerdict::malformed},
        {"value with CR", with(base, {"x-a", "a\rb"}), HeadVerdict::malformed},
        {"value with LF", with(base, {"x-a", "a\nb"}), HeadVerdict::malformed},
        {"value with a leading space", with(base, {"x-a", " a"}), HeadVerdict::malformed},
        {"value with a trailing tab", with(base, {"x-a", "a\t"}), HeadVerdict::malformed},
        {"connection", with(base, {"connection", "keep-alive"}), HeadVerdict::malformed},
        {"proxy-connection", with(base, {"proxy-connection", "x"}), HeadVerdict::malformed},
        {"keep-alive", with(base, {"keep-alive", "timeout=5"}), HeadVerdict::malformed},
        {"transfer-encoding", with(base, {"transfer-encoding", "chunked"}), HeadVerdict::malformed},
        {"upgrade", with(base, {"upgrade", "h2c"}), HeadVerdict::malformed},
        {"TE other than trailers", with(base, {"te", "trailers, deflate"}), HeadVerdict::malformed},
        {"unknown pseudo-header", with(base, {":foo", "bar"}), HeadVerdict::malformed},
        {":status in a request", with(base, {":status", "200"}), HeadVerdict::malformed},
        {":protocol (extended CONNECT was not offered)", with(base, {":protocol", "websocket"}), HeadVerdict::malformed},
        {"pseudo-header after a regular field",
         {{":method", "GET"}, {":scheme", "http"}, {"accept", "*"}, {":path", "/"}, {":authority", "a"}},
         HeadVerdict::malformed},
        {"no :method", without(base, ":method"), HeadVerdict::malformed},
        {"no :scheme", without(base, ":scheme"), HeadVerdict::malformed},
        {"no :path", without(base, ":path"), HeadVerdict::malformed},
        {"empty :path", {{":method", "GET"}, {":scheme", "http"}, {":path", ""}, {":authority", "a"}}, HeadVerdict::malformed},
        {"empty :method", {{":method", ""}, {":scheme", "http"}, {":path", "/"}, {":authority", "a"}}, HeadVerdict::malformed},
        {"two :method", with(base, {":method", "GET"}), HeadVerdict::malformed},
        {"two :scheme", with(base, {":scheme", "http"}), HeadVerdict::malformed},
        {"two :path", with(base, {":path", "/"}), HeadVerdict::malformed},
        {"two :authority", with(base, {":authority", "localhost:47890"}), HeadVerdict::malformed},
        {"http without any authority", without(base, ":authority"), HeadVerdict::malformed},
        {"empty :authority", {{":method", "GET"}, {":scheme", "https"}, {":path", "/"}, {":authority", ""}}, HeadVerdict::malformed},
        {":authority with userinfo", {{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "u@a"}}, HeadVerdict::malformed},
        {"Host naming another authority", with(base, {"host", "example.com"}), HeadVerdict::malformed},
        {"two Host fields", with(with(without(base, ":authority"), {"host", "a"}), {"host", "a"}), HeadVerdict::malformed},
        {"CONNECT with :path", {{":method", "CONNECT"}, {":authority", "a:1"}, {":path", "/"}}, HeadVerdict::malformed},
        {"CONNECT without :authority", {{":method", "CONNECT"}}, HeadVerdict::malformed},
        {"content-length not a number", with(base, {"content-length", "1x"}), HeadVerdict::malformed},
        {"content-length negative", with(base, {"content-length", "-1"}), HeadVerdict::malformed},
        {"content-length empty", with(base, {"content-length", ""}), HeadVerdict::malformed},
        {"two different content-length", with(with(base, {"content-length", "1"}), {"content-length", "2"}),
         HeadVerdict::malformed},
        {"two equal content-length", with(with(base, {"content-length", "3"}), {"content-length", "3"}), HeadVerdict::ok},
    };
    // Each case is judged by a new builder, and the message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(judge(c.fields), c.verdict) << c.what;
}

TEST(RequestHead, JudgesTrailers) {
    using Kind = RequestHeadBuilder::Kind;
    // Trailers may carry no pseudo-header, while the rules for names and connection-specific
    // fields still hold; an empty trailer list is ok.
    EXPECT_EQ(judge({{"x-checksum", "abc"}}, Kind::trailers), HeadVerdict::ok);
    EXPECT_EQ(judge({}, Kind::trailers), HeadVerdict::ok);
    EXPECT_EQ(judge({{":path", "/"}}, Kind::trailers), HeadVerdict::malformed);
    EXPECT_EQ(judge({{"X-Upper", "a"}}, Kind::trailers), HeadVerdict::malformed);
    EXPECT_EQ(judge({{"connection", "close"}}, Kind::trailers), HeadVerdict::malformed);
}

TEST(RequestHead, CountsTheHeaderListSizeAsSettingsDo) {
    // Each field costs name + value + 32 (RFC 9113 section 6.5.2).
    std::uint64_t size = 0;
    for (const auto& [n, v] : base) size += n.size() + v.size() + 32;
    // For base the cost is 42 + 43 + 41 + 57 = 183; a limit equal to the cost passes, so only a
    // cost above the limit is too large.
    EXPECT_EQ(judge(base, RequestHeadBuilder::Kind::request, size), HeadVerdict::ok);
    // One byte under fails. Below, X-Upper with 100 bytes costs 7 + 100 + 32 = 139, far beyond the
    // 10 bytes of headroom.
    EXPECT_EQ(judge(base, RequestHeadBuilder::Kind::request, size - 1), HeadVerdict::too_large);
    // Too large wins over malformed: the fields past the limit are never looked at.
    EXPECT_EQ(judge(with(base, {"X-Upper", std::string(100, 'a')}), RequestHeadBuilder::Kind::request, size + 10),
              HeadVerdict::too_large);
}

TEST(RequestHead, KeepsWhatTheHandlerNeeds) {
    RequestHeadBuilder builder(RequestHeadBuilder::Kind::request, 16777216);
    // Adds content-type, content-length 12 and expect 100-Continue to base; the mixed-case expect
    // value still sets expects_continue.
    for (const auto& [n, v] : with(with(with(base, {"content-type", "application/json"}), {"content-length", "12"}),
                                   {"expect", "100-Continue"}))
        builder.on_field(n, v);
    RequestHead head;
    ASSERT_EQ(builder.finish(head), HeadVerdict::ok);
    // The head's members are read through head.text(), which resolves each stored member to its
    // text.
    EXPECT_EQ(head.text(head.method), "GET");
    EXPECT_EQ(head.text(head.path), "/x?y");
    ASSERT_TRUE(head.authority.has_value());
    EXPECT_EQ(head.text(*head.authority), "localhost:47890");
    // The three regular fields are kept, content-type first; pseudo-headers are not, and
    // content-length and expect count among the three even though they also have parsed forms.
    ASSERT_EQ(head.fields.size(), 3u);
    EXPECT_EQ(head.text(head.fields[0].name), "content-type");
    EXPECT_EQ(head.text(head.fields[0].value), "application/json");
    EXPECT_EQ(head.content_length, 12u);
    EXPECT_TRUE(head.expects_continue);

    // Without :authority, the Host value becomes the head's authority.
    RequestHeadBuilder hosted(RequestHeadBuilder::Kind::request, 16777216);
    for (const auto& [n, v] : with(without(base, ":authority"), {"host", "h:1"})) hosted.on_field(n, v);
    RequestHead h2;
    ASSERT_EQ(hosted.finish(h2), HeadVerdict::ok);
    ASSERT_TRUE(h2.authority.has_value());
    EXPECT_EQ(h2.text(*h2.authority), "h:1");
}

}  // namespace
}  // namespace plivand::http::h2
