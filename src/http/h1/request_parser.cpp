#include "http/h1/request_parser.h"

#include <boost/beast/http/error.hpp>
#include <limits>

namespace plivand::http::h1 {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

void RequestHead::clear() {
    text.clear();
    method = target = {};
    host.reset();
    fields.clear();
    version = 11;
    expect_continue = false;
}

RequestParser::RequestParser(RequestHead& head) : head_(head) {
    head_.clear();
    // The connection bounds the head by its read buffer; the body has no limit at all.
    header_limit(std::numeric_limits<std::uint32_t>::max());
    body_limit(boost::none);
    field_spans_.reserve(16);
}

RequestParser::Span RequestParser::keep(std::string_view text) {
    const Span span{head_.text.size(), text.size()};
    head_.text.append(text);
    return span;
}

void RequestParser::reject(unsigned status, beast::error_code& ec) {
    rejection_status_ = status;
    ec = bhttp::error::bad_value;
}

void RequestParser::on_request_impl(bhttp::verb, boost::beast::string_view method, boost::beast::string_view target,
                                    int version, beast::error_code& ec) {
    if (target.size() > max_target_length) return reject(414, ec);
    if (version != 10 && version != 11) return reject(400, ec);
    head_.version = version;
    method_ = keep({method.data(), method.size()});
    target_ = keep({target.data(), target.size()});
}

void RequestParser::on_field_impl(bhttp::field name, boost::beast::string_view name_text, boost::beast::string_view value,
                                  beast::error_code& ec) {
    if (field_spans_.size() == max_header_fields) return reject(431, ec);
    if (name == bhttp::field::transfer_encoding) {
        saw_transfer_encoding_ = true;
        // The last coding of the last field is the one that frames the body.
        const std::string_view text(value.data(), value.size());
        const auto comma = text.rfind(',');
        std::string_view last = comma == std::string_view::npos ? text : text.substr(comma + 1);
        while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
        while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
        last_transfer_encoding_ = last;
    } else if (name == bhttp::field::expect) {
        head_.expect_continue = equals_ignoring_case({value.data(), value.size()}, "100-continue");
    }
    const Span name_span = keep({name_text.data(), name_text.size()});
    const Span value_span = keep({value.data(), value.size()});
    if (name == bhttp::field::host && !host_) host_ = value_span;
    field_spans_.emplace_back(name_span, value_span);
}

void RequestParser::on_header_impl(beast::error_code& ec) {
    if (saw_transfer_encoding_ &&
        (head_.version == 10 || !equals_ignoring_case(last_transfer_encoding_, "chunked")))
        return reject(400, ec);
    if (head_.version != 11) head_.expect_continue = false;
    // Views are made only now: the text stops growing once the head is complete.
    const auto view = [this](Span s) { return std::string_view(head_.text).substr(s.offset, s.length); };
    head_.method = view(method_);
    head_.target = view(target_);
    if (host_) head_.host = view(*host_);
    for (const auto& [n, v] : field_spans_) head_.fields.push_back({view(n), view(v)});
}

std::size_t RequestParser::on_body_impl(boost::beast::string_view body, beast::error_code&) {
    if (body_sink_) body_sink_->append(body.data(), body.size());
    return body.size();
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, beast::error_code&) {
    if (body_sink_) body_sink_->append(body.data(), body.size());
    return body.size();
}

}  // namespace plivand::http::h1
