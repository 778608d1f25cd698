#include "http/h1/request_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <limits>

namespace plivand::http::h1 {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Calls `each` with every non-empty element of a comma-separated list, without its spaces.
template <class Each>
void for_each_element(std::string_view list, Each each) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view element = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
        while (!element.empty() && is_space(element.front())) element.remove_prefix(1);
        while (!element.empty() && is_space(element.back())) element.remove_suffix(1);
        if (!element.empty()) each(element);
    }
}

std::string_view sv(beast::string_view text) { return {text.data(), text.size()}; }

}  // namespace

void RequestHead::clear() {
    text.clear();
    method = target = {};
    host.reset();
    fields.clear();
    field_offsets.clear();
    version = 11;
    keep_alive = true;
    expect_continue = false;
}

RequestParser::RequestParser(RequestHead& head) : head_(head) {
    head_.clear();
    // The head is bounded by the read buffer (feed_head), the body not at all.
    header_limit(std::numeric_limits<std::uint32_t>::max());
    body_limit(boost::none);
}

Fed RequestParser::feed_head(std::string_view bytes) {
    Fed fed;
    if (!got_some()) {
        // RFC 9112 section 2.2: empty lines before the request line are ignored. They are not
        // part of the head and do not count against its limit.
        while (bytes.size() - fed.used >= 2 && bytes[fed.used] == '\r' && bytes[fed.used + 1] == '\n') fed.used += 2;
        const std::string_view rest = bytes.substr(fed.used);
        if (rest.empty() || rest == "\r") return fed;
    }
    const std::string_view rest = bytes.substr(fed.used);
    if (!check_lines(rest)) {
        fed.progress = Progress::failed;
        return fed;
    }
    beast::error_code ec;
    const std::size_t used = put(boost::asio::const_buffer(rest.data(), rest.size()), ec);
    fed.used += used;
    head_bytes_ += used;
    scanned_ = scanned_ >= used ? scanned_ - used : 0;
    if (!ec && is_header_done()) {
        fed.progress = Progress::complete;
        return fed;
    }
    // A whole head that Beast still wants more of is malformed: it reads a short version field
    // ("GET / 2") eight bytes at a time, past the empty line, and would wait for bytes that
    // belong to no head.
    if ((ec && ec != bhttp::error::need_more) || head_ended_) {
        fed.progress = Progress::failed;
        return fed;
    }
    if (head_room(bytes.size() - fed.used) == 0) {
        rejection_status_ = 431;
        fed.progress = Progress::failed;
    }
    return fed;
}

// Beast checks some line ends only once the whole head is in, so a client that sends a bare
// LF in pieces would wait for an answer that never comes; here every byte is checked once, as
// it arrives. A line that begins with a blank is obsolete line folding (or blanks before the
// first field): RFC 9112 sections 5.2 and 2.2 let a server refuse both, and joining lines
// would let this service read a field differently from what stands in front of it.
bool RequestParser::check_lines(std::string_view rest) {
    std::size_t i = scanned_;
    for (; i < rest.size() && !head_ended_; ++i) {
        const char c = rest[i];
        if (after_cr_) {
            if (c != '\n') return false;
            after_cr_ = false;
            head_ended_ = at_line_start_;
            at_line_start_ = true;
        } else if (c == '\r') {
            after_cr_ = true;
        } else if (c == '\n' || (at_line_start_ && is_space(c))) {
            return false;
        } else {
            at_line_start_ = false;
        }
    }
    scanned_ = i;
    return true;
}

std::size_t RequestParser::head_room(std::size_t buffered) const {
    const std::size_t held = head_bytes_ + buffered;
    return held >= max_read_buffer ? 0 : max_read_buffer - held;
}

Fed RequestParser::feed_body(std::string_view bytes, std::string* sink) {
    Fed fed;
    if (is_done()) {
        fed.progress = Progress::complete;
        return fed;
    }
    if (!body_failure_.empty()) {
        fed.progress = Progress::failed;
        return fed;
    }
    // Beast asserts that once it has seen a last-chunk line it is handed at least five bytes,
    // which fails when "0\r\n" arrives alone and then one more byte. Four such bytes can hold
    // no end of the trailer section, so Beast would only ask for more: answer that for it.
    if (chunked() && bytes.size() == 4 && bytes.starts_with("0\r\n")) return fed;
    body_sink_ = sink;
    eager(true);
    beast::error_code ec;
    fed.used = put(boost::asio::const_buffer(bytes.data(), bytes.size()), ec);
    body_sink_ = nullptr;
    if (ec && ec != bhttp::error::need_more) {
        body_failure_ = in_trailers_ ? "invalid trailer field" : "invalid chunked framing";
        fed.progress = Progress::failed;
    } else if (is_done()) {
        fed.progress = Progress::complete;
    } else if (bytes.size() - fed.used >= max_read_buffer) {
        // Only a chunk-size line or the trailer section is held back whole.
        body_failure_ = "chunk header or trailer section too long";
        fed.progress = Progress::failed;
    }
    return fed;
}

void RequestParser::reject(unsigned status, beast::error_code& ec) {
    rejection_status_ = status;
    ec = bhttp::error::bad_value;
}

std::size_t RequestParser::keep(std::string_view text) {
    const std::size_t offset = head_.text.size();
    head_.text.append(text);
    return offset;
}

void RequestParser::on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int version,
                                    beast::error_code& ec) {
    if (target.size() > max_target_length) return reject(414, ec);
    if (version != 10 && version != 11) return reject(400, ec);
    // Beast takes any byte above 0x20 but DEL; a request-target is ASCII (RFC 3986).
    for (const char c : target)
        if (static_cast<unsigned char>(c) >= 0x80) return reject(400, ec);
    head_.version = version;
    method_ = keep(sv(method));
    method_length_ = method.size();
    target_ = keep(sv(target));
    target_length_ = target.size();
}

void RequestParser::on_field_impl(bhttp::field name, beast::string_view name_text, beast::string_view value,
                                  beast::error_code& ec) {
    if (is_header_done()) return;  // a trailer field: Beast checked its syntax, nothing reads it
    if (head_.field_offsets.size() == max_header_fields) return reject(431, ec);
    const std::string_view text = sv(value);
    switch (name) {
        case bhttp::field::connection:
            for_each_element(text, [this](std::string_view option) {
                if (equals_ignoring_case(option, "close")) connection_close_ = true;
                if (equals_ignoring_case(option, "keep-alive")) connection_keep_alive_ = true;
            });
            break;
        case bhttp::field::transfer_encoding:
            saw_transfer_encoding_ = true;
            for_each_element(text, [this](std::string_view coding) {
                if (chunked_last_) chunked_earlier_ = true;
                chunked_last_ = equals_ignoring_case(coding, "chunked");
            });
            break;
        case bhttp::field::expect:
            if (equals_ignoring_case(text, "100-continue")) head_.expect_continue = true;
            break;
        case bhttp::field::host:
            if (!host_field_) host_field_ = head_.field_offsets.size();
            break;
        default:
            break;
    }
    const std::size_t name_offset = keep(sv(name_text));
    const std::size_t value_offset = keep(text);
    head_.field_offsets.push_back({name_offset, name_text.size(), value_offset, text.size()});
}

void RequestParser::on_header_impl(beast::error_code& ec) {
    // RFC 9112 section 6.1: chunked is the final coding and is applied once. Beast frames
    // the body only when it agrees, and refuses Content-Length beside Transfer-Encoding itself.
    if (saw_transfer_encoding_ && (head_.version != 11 || !chunked_last_ || chunked_earlier_ || !chunked()))
        return reject(400, ec);
    head_.keep_alive = !connection_close_ && (head_.version == 11 || connection_keep_alive_);
    if (head_.version != 11) head_.expect_continue = false;
    // Views are made only now: the text stops growing once the head is complete.
    const std::string_view text(head_.text);
    head_.method = text.substr(method_, method_length_);
    head_.target = text.substr(target_, target_length_);
    for (const RequestHead::Offsets& f : head_.field_offsets)
        head_.fields.push_back({text.substr(f.name, f.name_length), text.substr(f.value, f.value_length)});
    if (host_field_) head_.host = head_.fields[*host_field_].value;
}

std::size_t RequestParser::on_body_impl(beast::string_view body, beast::error_code&) {
    if (body_sink_) body_sink_->append(body.data(), body.size());
    return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t size, beast::string_view, beast::error_code&) {
    if (size == 0) in_trailers_ = true;
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) {
    if (body_sink_) body_sink_->append(body.data(), body.size());
    return body.size();
}

}  // namespace plivand::http::h1
