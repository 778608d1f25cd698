#include "http/h2/serve_http2.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "http/h2/session.h"

namespace plivand::http::h2 {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Reading pauses while this much output waits, so a client that sends without reading
// (a PING flood, say) cannot make the queue grow without bound.
constexpr std::size_t output_backlog_limit = 1 << 20;
// After our last frame, how long the client's remaining bytes are read and dropped, so that
// closing does not reset the connection under our GOAWAY.
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::string_view body_error_prefix = "error reading a body from connection: ";

// A wake-up call on the strand: notify() never blocks and coalesces; wait() resumes after
// the next notify, or at once if one is pending.
class Signal {
public:
    explicit Signal(const asio::any_io_executor& strand) : channel_(strand, 1) {}
    void notify() { channel_.try_send(error_code{}); }
    asio::awaitable<void> wait() { co_await channel_.async_receive(use_tuple); }

private:
    asio::experimental::channel<void(error_code)> channel_;
};

struct Connection;

// One stream's request, as the handler sees it. Owns the storage the request's views point
// into, and lives until the handler's answer is back on the strand.
struct StreamTask final : BodySource {
    StreamTask(std::shared_ptr<Connection> owner, NewRequest request);
    asio::awaitable<Result<std::string>> read_all() override;
    struct Gathered {
        std::string body;
        BodyProgress outcome = BodyProgress::connection_ended;
    };
    asio::awaitable<Gathered> gather();  // on the strand

    std::shared_ptr<Connection> connection;
    std::uint32_t id;
    RequestHead head;
    std::vector<FieldView> fields;
    Request request;
    Signal body_news;
};

struct Connection : std::enable_shared_from_this<Connection> {
    Connection(const asio::any_io_executor& pool, RequestHandler& h, DateText date)
        : workers(pool), strand(asio::make_strand(pool)), handler(h), session(date),
          writer_wake(strand), reader_wake(strand), reader_done(strand) {}

    // After anything that may have changed the session: start the new requests' tasks,
    // wake the bodies that have news and the writer.
    void settle() {
        while (std::optional<NewRequest> request = session.next_request()) {
            auto task = std::make_shared<StreamTask>(shared_from_this(), std::move(*request));
            // Posted, not spawned from here: co_spawn starts a coroutine inline, and the
            // handler must not run (and perhaps block) inside the strand.
            asio::post(workers, [task = std::move(task), workers = workers]() mutable {
                asio::co_spawn(workers, run_stream(std::move(task)), asio::detached);
            });
        }
        for (auto& [id, task] : body_waiters)
            if (session.body_has_news(id)) task->body_news.notify();
        writer_wake.notify();
    }

    static asio::awaitable<void> run_stream(std::shared_ptr<StreamTask> task);

    asio::any_io_executor workers;
    asio::any_io_executor strand;
    RequestHandler& handler;
    Session session;
    Signal writer_wake;  // output may be ready
    Signal reader_wake;  // the output backlog went down, or the writer is done
    Signal reader_done;  // the client's side has ended
    bool writer_done = false;  // the socket was cancelled: no read may start any more
    std::unordered_map<std::uint32_t, StreamTask*> body_waiters;
};

StreamTask::StreamTask(std::shared_ptr<Connection> owner, NewRequest r)
    : connection(std::move(owner)), id(r.stream_id), head(std::move(r.head)),
      request{head.text(head.method), head.text(head.path), std::nullopt, {}, *this},
      body_news(connection->strand) {
    fields.reserve(head.fields.size());
    for (const StoredField& f : head.fields) fields.push_back({head.text(f.name), head.text(f.value)});
    request.fields = fields;
    if (head.authority) request.authority = head.text(*head.authority);
    // A CONNECT request has no :path; its target is the authority (RFC 9113 section 8.5).
    if (head.path.size == 0 && head.authority) request.target = *request.authority;
}

asio::awaitable<Result<std::string>> StreamTask::read_all() {
    // The handler runs on the pool; the session may only be touched on the strand.
    Gathered got = co_await asio::co_spawn(connection->strand, gather(), asio::use_awaitable);
    switch (got.outcome) {
    case BodyProgress::complete: co_return std::move(got.body);
    case BodyProgress::reset_by_client:
        co_return Error{ErrorKind::invalid_input, std::string(body_error_prefix) + "the client reset the stream"};
    case BodyProgress::stream_error:
        co_return Error{ErrorKind::invalid_input,
                        std::string(body_error_prefix) + "the stream was reset after a protocol error"};
    case BodyProgress::more_to_come:
    case BodyProgress::connection_ended: break;
    }
    co_return Error{ErrorKind::system, std::string(body_error_prefix) + "the connection ended"};
}

asio::awaitable<StreamTask::Gathered> StreamTask::gather() {
    Session& session = connection->session;
    Gathered got;
    for (;;) {
        got.outcome = session.read_body(id, got.body);
        connection->writer_wake.notify();  // window updates, or an interim 100, may be queued
        if (got.outcome != BodyProgress::more_to_come) co_return got;
        connection->body_waiters[id] = this;
        co_await body_news.wait();
        connection->body_waiters.erase(id);
    }
}

asio::awaitable<void> Connection::run_stream(std::shared_ptr<StreamTask> task) {
    std::optional<Answer> answer;
    try {
        answer = co_await task->connection->handler.handle(task->request);
    } catch (const std::exception&) {
        // No answer: the stream is reset with INTERNAL_ERROR.
    }
    const asio::any_io_executor strand = task->connection->strand;
    asio::post(strand, [task = std::move(task), answer = std::move(answer)]() mutable {
        Connection& c = *task->connection;
        if (answer)
            c.session.answer(task->id, answer->status, answer->content_type, std::move(answer->body));
        else
            c.session.abandon(task->id);
        c.settle();
    });
}

asio::awaitable<void> read_loop(std::shared_ptr<Connection> c, tcp::socket& socket) {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        while (c->session.queued_bytes() > output_backlog_limit && !c->session.finished())
            co_await c->reader_wake.wait();
        // A read started after the writer's cancel would wait for the client forever.
        if (c->writer_done) {
            c->reader_done.notify();
            co_return;
        }
        const auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), use_tuple);
        if (ec) {
            if (ec == asio::error::eof)
                c->session.input_ended();
            else
                c->session.connection_lost();
            c->settle();
            c->reader_done.notify();
            co_return;
        }
        // Once the session is finished it ignores its input: what comes is read and dropped.
        c->session.receive(Bytes(buffer.data(), n));
        c->settle();
    }
}

asio::awaitable<void> write_loop(std::shared_ptr<Connection> c, tcp::socket& socket) {
    using namespace asio::experimental::awaitable_operators;
    std::string out;
    for (;;) {
        out.clear();
        c->session.take_output(out);
        c->reader_wake.notify();
        if (out.empty()) {
            if (c->session.finished()) break;
            co_await c->writer_wake.wait();
            continue;
        }
        const auto [ec, n] = co_await asio::async_write(socket, asio::buffer(out), use_tuple);
        if (ec) {
            c->session.connection_lost();
            c->settle();
            break;
        }
    }
    // Our side is done: half-close, give the client a moment to close its side, then stop
    // reading whatever it does. The reader may be parked on the output backlog, which will
    // not go down any more (a failed write leaves it full): wake it, or it waits forever and
    // the connection, its socket and its output are never freed.
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    c->reader_wake.notify();
    asio::steady_timer linger(c->strand, linger_time);
    co_await (c->reader_done.wait() || linger.async_wait(use_tuple));
    socket.cancel(ignored);
    c->writer_done = true;
    c->reader_wake.notify();
}

asio::awaitable<void> run_connection(std::shared_ptr<Connection> c, tcp::socket& socket,
                                     std::string already_received) {
    using namespace asio::experimental::awaitable_operators;
    c->session.receive(as_bytes(already_received));
    c->settle();
    co_await (read_loop(c, socket) && write_loop(c, socket));
    // Whatever is still running learns that the connection is gone.
    c->session.connection_lost();
    c->settle();
}

}  // namespace

asio::awaitable<void> serve_http2_dated(tcp::socket& socket, std::string already_received,
                                        RequestHandler& handler, DateText date_text) {
    auto connection = std::make_shared<Connection>(socket.get_executor(), handler, date_text);
    co_await asio::co_spawn(connection->strand, run_connection(connection, socket, std::move(already_received)),
                            asio::use_awaitable);
}

}  // namespace plivand::http::h2
