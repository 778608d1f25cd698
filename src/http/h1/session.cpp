#include "http/h1/session.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>

#include "http/h1/answer_writer.h"
#include "http/h1/request_parser.h"
#include "http/h2/serve_http2.h"

namespace plivand::http::h1 {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view http2_preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::string_view body_error_prefix = "error reading a body from connection: ";
constexpr auto linger_time = std::chrono::seconds(2);

enum class Fill { more, end, full };

class Session;

// The request body as the route sees it; reading goes through the session's buffer.
class Body final : public BodySource {
public:
    Body(Session& session, RequestParser& parser, bool expect_continue)
        : session_(session), parser_(parser), continue_due_(expect_continue) {}
    asio::awaitable<Result<std::string>> read_all() override;
    // True while a "100 Continue" was asked for and not sent: the client may hold the body back.
    bool continue_unanswered() const { return continue_due_; }

private:
    Session& session_;
    RequestParser& parser_;
    bool continue_due_;
};

class Session {
public:
    Session(tcp::socket& socket, RequestHandler& handler) : socket_(socket), handler_(handler) {
        buffer_.reserve(initial_read_buffer);
    }

    asio::awaitable<void> run() {
        if (!co_await starts_as_http2()) co_return;
        if (handed_to_http2_) co_return;
        for (;;) {
            RequestParser parser(head_);
            if (!co_await read_head(parser)) co_return;
            if (!co_await answer(parser)) co_return;
            if (!parser.keep_alive()) {
                co_await close_gracefully();
                co_return;
            }
            if (!parser.is_done() && !(co_await pump_body(parser, nullptr)).empty()) co_return;
        }
    }

    // Feeds buffered and newly read bytes to the parser until the message is complete. Returns
    // the empty text or the reason the body could not be read.
    asio::awaitable<std::string> pump_body(RequestParser& parser, std::string* sink) {
        parser.collect_body_into(sink);
        parser.eager(true);
        while (!parser.is_done()) {
            if (buffer_.size() > 0) {
                beast::error_code ec;
                const std::size_t used = parser.put(buffer_.data(), ec);
                buffer_.consume(used);
                if (ec && ec != beast::http::error::need_more) co_return "invalid chunked framing";
                if (parser.is_done()) break;
                if (used > 0 && buffer_.size() > 0) continue;
            }
            switch (co_await fill()) {
                case Fill::more: break;
                case Fill::end: co_return "the connection closed before the body ended";
                case Fill::full: co_return "a chunk header is too long";
            }
        }
        co_return std::string{};
    }

    asio::awaitable<bool> write_continue() {
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(continue_answer), use_tuple);
        co_return !ec;
    }

private:
    // Reads more bytes into the buffer, which never grows past its limit.
    asio::awaitable<Fill> fill() {
        const std::size_t room = max_read_buffer - buffer_.size();
        if (room == 0) co_return Fill::full;
        auto [ec, n] = co_await socket_.async_read_some(
            buffer_.prepare(std::min(room, std::max<std::size_t>(initial_read_buffer, buffer_.capacity() - buffer_.size()))),
            use_tuple);
        if (ec || n == 0) co_return Fill::end;
        buffer_.commit(n);
        co_return Fill::more;
    }

    std::string_view buffered() const {
        const auto data = buffer_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // Waits until the first bytes either are the HTTP/2 preface (and serves HTTP/2) or cannot
    // be. False when the connection ended first.
    asio::awaitable<bool> starts_as_http2() {
        for (;;) {
            const std::string_view seen = buffered();
            const std::size_t n = std::min(seen.size(), http2_preface.size());
            if (seen.substr(0, n) != http2_preface.substr(0, n)) co_return true;
            if (n == http2_preface.size()) {
                handed_to_http2_ = true;
                co_await h2::serve_http2(socket_, std::string(seen), handler_);
                co_return true;
            }
            if (co_await fill() != Fill::more) co_return false;
        }
    }

    // False when the connection is done: the client left, or the head was refused.
    asio::awaitable<bool> read_head(RequestParser& parser) {
        for (;;) {
            if (buffer_.size() > 0) {
                beast::error_code ec;
                const std::size_t used = parser.put(buffer_.data(), ec);
                if (!ec) {
                    buffer_.consume(used);
                    if (parser.is_header_done()) co_return true;
                    continue;
                }
                if (ec != beast::http::error::need_more) {
                    co_await refuse(parser.rejection_status());
                    co_return false;
                }
            }
            const Fill fill_result = co_await fill();
            if (fill_result == Fill::end) co_return false;  // mid-head or idle: no answer
            if (fill_result == Fill::full) {
                co_await refuse(431);
                co_return false;
            }
        }
    }

    asio::awaitable<void> refuse(unsigned status) {
        out_.clear();
        append_rejection(out_, status);
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out_), use_tuple);
        if (!ec) co_await close_gracefully();
    }

    // False when the connection must end after this answer.
    asio::awaitable<bool> answer(RequestParser& parser) {
        Body body(*this, parser, head_.expect_continue && !parser.is_done());
        Request request{head_.method, head_.target, head_.host, head_.fields, body};
        Answer result = co_await handler_.handle(request);

        AnswerFraming framing;
        framing.version = head_.version;
        framing.keep_alive_10 = head_.version == 10 && parser.keep_alive();
        framing.to_head_request = head_.method == "HEAD";
        out_.clear();
        append_answer_head(out_, result, framing);
        const std::array<asio::const_buffer, 2> pieces{
            asio::buffer(out_), framing.to_head_request ? asio::const_buffer{} : asio::buffer(result.body)};
        auto [ec, n] = co_await asio::async_write(socket_, pieces, use_tuple);
        if (ec) co_return false;
        if (body.continue_unanswered() && !parser.is_done() && parser.keep_alive()) {
            co_await close_gracefully();
            co_return false;
        }
        co_return true;
    }

    // Sends our end of the stream first and reads what the client still sends for a short
    // while, so unread request bytes do not make the system reset the connection and destroy
    // the answer before the client has read it.
    asio::awaitable<void> close_gracefully() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        asio::steady_timer timer(socket_.get_executor(), linger_time);
        co_await (discard_until_end() || timer.async_wait(use_tuple));
    }

    asio::awaitable<void> discard_until_end() {
        char sink[4096];
        for (;;) {
            auto [ec, n] = co_await socket_.async_read_some(asio::buffer(sink), use_tuple);
            if (ec || n == 0) co_return;
        }
    }

    tcp::socket& socket_;
    RequestHandler& handler_;
    beast::flat_buffer buffer_{max_read_buffer};
    RequestHead head_;
    std::string out_;
    bool handed_to_http2_ = false;
};

asio::awaitable<Result<std::string>> Body::read_all() {
    if (continue_due_) {
        continue_due_ = false;
        if (!co_await session_.write_continue())
            co_return Error{ErrorKind::system, std::string(body_error_prefix) + "the connection failed"};
    }
    std::string body;
    std::string failure = co_await session_.pump_body(parser_, &body);
    if (!failure.empty()) co_return Error{ErrorKind::invalid_input, std::string(body_error_prefix) + failure};
    co_return body;
}

}  // namespace

asio::awaitable<void> serve_http1(tcp::socket& socket, RequestHandler& handler) {
    Session session(socket, handler);
    co_await session.run();
}

}  // namespace plivand::http::h1
