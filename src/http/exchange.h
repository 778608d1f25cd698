#pragma once
// What the HTTP engine hands to the service and gets back, the same for HTTP/1 and HTTP/2.
// The engine knows nothing of routes: it parses a request, calls the handler once, and writes
// the answer with the fields that every answer carries (content-length, date).
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace plivand::http {

struct FieldView {
    std::string_view name;  // as the client sent it; compare without regard to case
    std::string_view value;
};

// The body of one request. A route that never reads it leaves it to the connection.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Gathers the whole body, however large. The first call may send the interim
    // "100 Continue" answer. A failure carries the text
    // "error reading a body from connection: " and a reason.
    virtual boost::asio::awaitable<Result<std::string>> read_all() = 0;
};

// Views into storage the connection owns; valid until the handler's answer is produced.
struct Request {
    std::string_view method;
    std::string_view target;  // HTTP/1 request-target as sent, or the HTTP/2 :path
    std::optional<std::string_view> authority;  // HTTP/1 Host field, or HTTP/2 :authority
    std::span<const FieldView> fields;          // regular fields, in order
    BodySource& body;

    // The first field of that name (ASCII case-insensitive), if any.
    std::optional<std::string_view> field(std::string_view name) const;
};

struct Answer {
    unsigned status = 200;
    std::string_view content_type;  // a literal that outlives the answer; empty: no such field
    std::string body;
};

// Called on a worker thread, concurrently for requests on different connections and for
// streams of one HTTP/2 connection.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual boost::asio::awaitable<Answer> handle(Request& request) = 0;
};

bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace plivand::http
