#pragma once
// One HTTP/1 request as it arrives: Boost.Beast's parser with the service's limits and framing
// rules, copying the head into storage the connection reuses, and handing body bytes to a sink.
//
// Limits: at most 100 header fields (else 431), a request-target of at most 65534 bytes (else
// 414). Framing: only HTTP/1.0 and HTTP/1.1; Transfer-Encoding only in HTTP/1.1 and only ending
// in chunked; repeated Content-Length fields must agree (else 400). Not thread-safe: one per
// connection, one request at a time.
#include <boost/beast/http/basic_parser.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"

namespace plivand::http::h1 {

inline constexpr std::size_t max_header_fields = 100;
inline constexpr std::size_t max_target_length = 65534;

// The parsed head. Its views point into `text`, which keeps its capacity across requests.
struct RequestHead {
    std::string text;
    std::string_view method;
    std::string_view target;
    std::optional<std::string_view> host;
    std::vector<FieldView> fields;
    int version = 11;  // 10 or 11
    bool expect_continue = false;

    void clear();
};

class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    explicit RequestParser(RequestHead& head);

    // The status a failed head is answered with: 400, 414 or 431.
    unsigned rejection_status() const { return rejection_status_; }

    // Where body bytes go: appended to a text, or dropped.
    void collect_body_into(std::string* sink) { body_sink_ = sink; }

private:
    struct Span {
        std::size_t offset, length;
    };
    Span keep(std::string_view text);
    void reject(unsigned status, boost::beast::error_code& ec);

    void on_request_impl(boost::beast::http::verb, boost::beast::string_view method, boost::beast::string_view target,
                         int version, boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text, boost::beast::string_view value,
                       boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::beast::error_code&) override {}
    std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code&) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, boost::beast::error_code&) override;
    void on_finish_impl(boost::beast::error_code&) override {}

    RequestHead& head_;
    Span method_{}, target_{};
    std::vector<std::pair<Span, Span>> field_spans_;
    std::optional<Span> host_;
    bool saw_transfer_encoding_ = false;
    std::string last_transfer_encoding_;
    unsigned rejection_status_ = 400;
    std::string* body_sink_ = nullptr;
};

}  // namespace plivand::http::h1
