#include "http/h1/session.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>

#include "http/connection_census.h"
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

enum class Fill { more, end, failed };
enum class Sniff { http1, http2_served, ended };
// After one exchange: read the next request, close gracefully, or just drop a failed socket.
enum class Next { serve, close, drop };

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
    Session(tcp::socket& socket, RequestHandler& handler) : socket_(socket), handler_(handler) {}

    asio::awaitable<void> run() {
        switch (co_await sniff()) {
            case Sniff::http2_served: co_return;
            case Sniff::ended: co_await close_gracefully(); co_return;
            case Sniff::http1: break;
        }
        for (;;) {
            RequestParser parser(head_);
            const Next next = co_await serve_one(parser);
            if (next == Next::serve) continue;
            if (next == Next::close) co_await close_gracefully();
            co_return;
        }
    }

    // Feeds buffered and newly read bytes to the body until it ends. Returns "" or the reason
    // the body could not be read.
    asio::awaitable<std::string_view> pump_body(RequestParser& parser, std::string* sink) {
        for (;;) {
            const Fed fed = parser.feed_body(buffered(), sink);
            buffer_.consume(fed.used);
            if (fed.progress == Progress::complete) co_return std::string_view{};
            if (fed.progress == Progress::failed) co_return parser.body_failure();
            switch (co_await fill(max_read_buffer - buffer_.size())) {
                case Fill::more: break;
                case Fill::end: co_return "the connection closed before the body ended";
                case Fill::failed: co_return "a read from the connection failed";
            }
        }
    }

    asio::awaitable<bool> write_continue() {
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(continue_answer), use_tuple);
        co_return !ec;
    }

private:
    // When thousands of connections are open, an empty buffer gives its storage back until the
    // client has something to say, so idle connections do not each hold a whole read buffer.
    // With few open, the buffer is kept: taking it again and the extra wait cost about 30% more
    // instructions per request. Returns whether to wait for readability before reading (a
    // failed wait is left for the read that follows to report). Plain functions, not a
    // coroutine: see read_some.
    bool give_back_empty_buffer() {
        if (buffer_.size() != 0 || !many_connections_open()) return false;
        buffer_.shrink_to_fit();
        return true;
    }
    auto until_readable() { return socket_.async_wait(tcp::socket::wait_read, use_tuple); }

    // The two halves of fill, for the per-request path, where a coroutine of its own would
    // cost a frame allocation per request.
    auto read_some(std::size_t room) {
        const std::size_t want = std::min(room, std::max(initial_read_buffer, buffer_.capacity() - buffer_.size()));
        return socket_.async_read_some(buffer_.prepare(want), use_tuple);
    }
    Fill settle_read(boost::system::error_code ec, std::size_t n) {
        input_ended_ = ec || n == 0;
        if (ec == asio::error::eof || (!ec && n == 0)) return Fill::end;
        if (ec) return Fill::failed;
        buffer_.commit(n);
        return Fill::more;
    }

    // Reads at most `room` (> 0) more bytes into the buffer. Once the client's end is seen, the
    // socket is not read again: on epoll a second read after the end of stream may wait for a
    // readiness event that never comes.
    asio::awaitable<Fill> fill(std::size_t room) {
        if (input_ended_) co_return Fill::end;
        if (give_back_empty_buffer()) co_await until_readable();
        auto [ec, n] = co_await read_some(room);
        co_return settle_read(ec, n);
    }

    std::string_view buffered() const {
        const auto data = buffer_.data();
        return {static_cast<const char*>(data.data()), data.size()};
    }

    // Waits until the first bytes either are the HTTP/2 preface (and serves HTTP/2) or cannot
    // be (RFC 9113 section 3.3).
    asio::awaitable<Sniff> sniff() {
        for (;;) {
            const std::string_view seen = buffered();
            const std::size_t n = std::min(seen.size(), http2_preface.size());
            if (seen.substr(0, n) != http2_preface.substr(0, n)) co_return Sniff::http1;
            if (n == http2_preface.size()) {
                co_await h2::serve_http2(socket_, std::string(seen), handler_);
                co_return Sniff::http2_served;
            }
            if (co_await fill(max_read_buffer - buffer_.size()) != Fill::more) co_return Sniff::ended;
        }
    }

    asio::awaitable<Next> serve_one(RequestParser& parser) {
        for (;;) {
            const Fed fed = parser.feed_head(buffered());
            buffer_.consume(fed.used);
            if (fed.progress == Progress::complete) break;
            if (fed.progress == Progress::failed) co_return co_await refuse(parser.rejection_status());
            // A head cut off by the client (or an idle connection it closes) gets no answer.
            if (input_ended_) co_return Next::close;
            if (give_back_empty_buffer()) co_await until_readable();
            auto [ec, n] = co_await read_some(parser.head_room(buffer_.size()));
            if (settle_read(ec, n) != Fill::more) co_return Next::close;
        }

        Body body(*this, parser, head_.expect_continue && !parser.body_done());
        Request request{head_.method, head_.target, head_.host, head_.fields, body};
        const Answer result = co_await handler_.handle(request);
        auto [ec, n] = co_await asio::async_write(socket_, answer_bytes(result), use_tuple);
        if (ec) co_return Next::drop;

        if (parser.body_done()) co_return head_.keep_alive ? Next::serve : Next::close;
        // The rest of the body is unread. A client still waiting for "100 Continue" may never
        // send it, so reading on could wait forever; a closing connection need not read it.
        if (body.continue_unanswered() || !head_.keep_alive) co_return Next::close;
        if (!(co_await pump_body(parser, nullptr)).empty()) co_return Next::close;
        co_return Next::serve;
    }

    // The answer's head (in out_) and body, ready to write.
    std::array<asio::const_buffer, 2> answer_bytes(const Answer& answer) {
        AnswerFraming framing;
        framing.version = head_.version;
        framing.keep_alive_10 = head_.version == 10 && head_.keep_alive;
        framing.to_head_request = head_.method == "HEAD";
        out_.clear();
        append_answer_head(out_, answer, framing);
        return {asio::buffer(out_), framing.to_head_request ? asio::const_buffer{} : asio::buffer(answer.body)};
    }

    asio::awaitable<Next> refuse(unsigned status) {
        out_.clear();
        append_rejection(out_, status);
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out_), use_tuple);
        co_return ec ? Next::drop : Next::close;
    }

    // Sends our end of the stream first and reads what the client still sends for a short
    // while, so unread request bytes do not make the system reset the connection and destroy
    // the answer before the client has read it.
    asio::awaitable<void> close_gracefully() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        if (input_ended_) co_return;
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
    bool input_ended_ = false;
};

asio::awaitable<Result<std::string>> Body::read_all() {
    if (continue_due_) {
        continue_due_ = false;
        if (!co_await session_.write_continue())
            co_return Error{ErrorKind::system, std::string(body_error_prefix) + "writing the 100 Continue answer failed"};
    }
    std::string body;
    const std::string_view failure = co_await session_.pump_body(parser_, &body);
    if (!failure.empty()) co_return Error{ErrorKind::invalid_input, std::string(body_error_prefix) + std::string(failure)};
    co_return body;
}

}  // namespace

asio::awaitable<void> serve_http1(tcp::socket& socket, RequestHandler& handler) {
    Session session(socket, handler);
    co_await session.run();
}

}  // namespace plivand::http::h1
