#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <vector>

#include "service/hub/local_guard.h"

using namespace plivand;

namespace {

// Gives each request a body that reads as empty text; no case depends on the body.
class NoBody final : public http::BodySource {
public:
    boost::asio::awaitable<Result<std::string>> read_all() override { co_return std::string(); }
};

// One request is a target, an authority (absent models a request without one) and header fields,
// plus whether the guard should answer it.
struct Case {
    const char* name;
    std::string_view target;
    std::optional<std::string_view> authority;
    std::vector<http::FieldView> fields;
    bool refused;
};

}  // namespace

TEST(LocalGuard, RefusesOriginsAndForeignHosts) {
    // A host given only as a field, with no authority, is refused, while the same request with no
    // fields passes.
    const Case cases[] = {
        {"no host at all (HTTP/1.0)", "/ping", std::nullopt, {}, false},
        {"plain loopback", "/ping", "127.0.0.1", {{"Host", "127.0.0.1"}}, false},
        {"loopback with port", "/ping", "127.0.0.1:47890", {}, false},
        {"localhost", "/ping", "localhost", {}, false},
        {"LOCALHOST", "/ping", "LOCALHOST:47890", {}, false},
        {"IPv6 loopback", "/ping", "[::1]:47890", {}, false},
        {"IPv6 loopback bare", "/ping", "[::1]", {}, false},
        {"another loopback address", "/ping", "127.0.0.2", {}, true},
        {"a name", "/ping", "example.com", {}, true},
        {"a name with our port", "/ping", "example.com:47890", {}, true},
        {"empty host", "/ping", "", {}, true},
        {"localhost lookalike", "/ping", "localhost.example.com", {}, true},
        {"port that is not a number", "/ping", "127.0.0.1:x", {}, true},
        {"userinfo does not hide the host", "/ping", "127.0.0.1@example.com", {}, true},
        {"origin of any value", "/ping", "127.0.0.1", {{"Origin", "http://127.0.0.1:47890"}}, true},
        {"origin null", "/ping", "127.0.0.1", {{"origin", "null"}}, true},
        {"absolute target wins over Host", "http://example.com/ping", "127.0.0.1", {}, true},
        {"absolute loopback target", "http://localhost:47890/ping", "example.com", {}, false},
        {"host only as a field (HTTP/2 without :authority)", "/ping", std::nullopt, {{"host", "evil"}}, true},
    };
    for (const Case& c : cases) {
        NoBody body;
        http::Request request{"GET", c.target, c.authority, c.fields, body};
        const auto answer = refuse_foreign_request(request);
        // A present answer means refusal; no answer lets the request through.
        EXPECT_EQ(answer.has_value(), c.refused) << c.name;
        if (answer) {
            EXPECT_EQ(answer->status, 403u) << c.name;
            EXPECT_EQ(answer->content_type, "text/plain; charset=utf-8");
            EXPECT_EQ(answer->body, FOREIGN_REQUEST_TEXT);
        }
    }
}
