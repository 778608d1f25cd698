#pragma once
// One HTTP/1 request as it arrives, without I/O: the caller feeds the unconsumed bytes of its
// read buffer and drops the bytes the parser reports used, whatever the outcome. Built on
// Boost.Beast's parser, with the service's limits and stricter framing rules on top:
//
//   - at most 100 header fields (else 431), a request-target of at most 65534 bytes (else 414),
//     a head of at most 417792 bytes (else 431);
//   - only HTTP/1.0 and HTTP/1.1; empty lines before the request line are skipped; every line
//     ends in CRLF; obsolete line folding, control characters in field values and non-ASCII
//     bytes in the request-target are refused (400);
//   - Transfer-Encoding only in HTTP/1.1, naming chunked once and last; Content-Length values
//     must agree and cannot come with Transfer-Encoding (400);
//   - persistence decided by the Connection field alone (RFC 9112 section 9.3);
//   - trailer fields of a chunked body are checked for syntax and then dropped.
//
// Not thread-safe: one parser per request, one request at a time per connection.
#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"
#include "http/h1/limits.h"

namespace plivand::http::h1 {

// The parsed head. Its views point into `text`; both vectors and the text keep their
// capacity across the requests of a connection, so a small head allocates nothing.
struct RequestHead {
    std::string text;  // method, target, then each field's name and value
    std::string_view method;
    std::string_view target;
    std::optional<std::string_view> host;  // the first Host field
    std::vector<FieldView> fields;
    int version = 11;                  // 10 or 11
    bool keep_alive = true;            // the connection may serve another request afterwards
    bool expect_continue = false;      // HTTP/1.1 and an Expect field of "100-continue"

    struct Offsets {
        std::size_t name, name_length, value, value_length;
    };
    std::vector<Offsets> field_offsets;  // scratch while the head grows: `text` may move

    void clear();
};

enum class Progress { incomplete, complete, failed };

struct Fed {
    std::size_t used = 0;  // bytes to drop from the front of the read buffer
    Progress progress = Progress::incomplete;
};

class RequestParser final : private boost::beast::http::basic_parser<true> {
public:
    explicit RequestParser(RequestHead& head);

    // Head phase. `bytes`: everything buffered and not yet used. complete: `head` is filled in
    // and the body phase begins; failed: answer with rejection_status() and close.
    Fed feed_head(std::string_view bytes);
    // How many more bytes an incomplete head may take after `buffered` unused ones.
    std::size_t head_room(std::size_t buffered) const;
    // The status a failed head is answered with: 400, 414 or 431.
    unsigned rejection_status() const { return rejection_status_; }

    // Body phase, after a complete head. Body bytes are appended to `sink`, or dropped when
    // it is null. failed: body_failure() says why; the connection cannot go on.
    Fed feed_body(std::string_view bytes, std::string* sink);
    bool body_done() const { return is_done(); }
    std::string_view body_failure() const { return body_failure_; }

private:
    void reject(unsigned status, boost::beast::error_code& ec);
    std::size_t keep(std::string_view text);
    bool check_lines(std::string_view rest);

    void on_request_impl(boost::beast::http::verb, boost::beast::string_view method, boost::beast::string_view target,
                         int version, boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code&) override;
    void on_chunk_header_impl(std::uint64_t size, boost::beast::string_view, boost::beast::error_code&) override;
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code&) override;
    void on_finish_impl(boost::beast::error_code&) override {}

    RequestHead& head_;
    std::size_t head_bytes_ = 0;  // bytes of this head already used
    std::size_t method_ = 0, method_length_ = 0, target_ = 0, target_length_ = 0;
    std::optional<std::size_t> host_field_;
    std::size_t scanned_ = 0;  // bytes at the front of the unused input that check_lines saw
    bool after_cr_ = false, at_line_start_ = false, head_ended_ = false;
    bool connection_close_ = false;
    bool connection_keep_alive_ = false;
    bool saw_transfer_encoding_ = false;
    bool chunked_last_ = false;      // the last transfer coding so far is chunked
    bool chunked_earlier_ = false;   // chunked came before another coding, or twice
    bool in_trailers_ = false;
    unsigned rejection_status_ = 400;
    std::string* body_sink_ = nullptr;
    std::string_view body_failure_;
};

}  // namespace plivand::http::h1
