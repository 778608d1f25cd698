// serve_http2 over real loopback sockets: a few worker threads, a trivial handler, and
// clients of several kinds (our own raw frames, python3-h2, curl, nghttp, h2load).
#include "http/h2/serve_http2.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "session_script.h"

namespace plivand::http::h2 {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace test;

std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A one-shot event that a blocking handler and the test can wait on.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

class TestHandler final : public RequestHandler {
public:
    asio::awaitable<Answer> handle(Request& request) override {
        const std::string path(request.target);
        if (path == "/ping") co_return Answer{200, "text/plain; charset=utf-8", "pong\n"};
        if (path == "/echo") {
            Result<std::string> body = co_await request.body.read_all();
            if (!body) {
                {
                    std::lock_guard lock(mutex_);
                    body_failure_ = body.error().text;
                }
                body_failed.open();
                co_return Answer{400, "text/plain; charset=utf-8", body.error().text};
            }
            co_return Answer{200, "application/octet-stream", std::move(body.value())};
        }
        if (path.rfind("/big/", 0) == 0) co_return Answer{200, "application/octet-stream", pattern(std::stoul(path.substr(5)))};
        if (path == "/block") {  // blocks its worker thread, as a long supervision action does
            entered.open();
            release.wait();
            left.open();
            co_return Answer{200, "text/plain", "released\n"};
        }
        if (path == "/release") {
            release.open();
            co_return Answer{200, "text/plain", "ok\n"};
        }
        if (path == "/throw") throw std::runtime_error("handler failure");
        if (path == "/describe") {
            std::string text = std::string(request.method) + " " + std::string(request.authority.value_or("-"));
            for (const FieldView& f : request.fields) text += " " + std::string(f.name) + "=" + std::string(f.value);
            co_return Answer{200, "text/plain", text};
        }
        co_return Answer{404, "text/plain", "not found\n"};
    }

    std::string body_failure() {
        std::lock_guard lock(mutex_);
        return body_failure_;
    }

    Gate entered, release, left, body_failed;

private:
    std::mutex mutex_;
    std::string body_failure_;
};

// An io_context with three worker threads, accepting on an ephemeral loopback port and
// serving every connection with serve_http2_dated, as the HTTP/1 side hands them over.
class Server {
public:
    Server() : acceptor_(context_, {asio::ip::address_v4::loopback(), 0}) {
        asio::co_spawn(context_, accept_loop(), asio::detached);
        for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { context_.run(); });
    }
    ~Server() {
        context_.stop();
        for (std::thread& t : threads_) t.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    // Blocks until `n` connections have been served to their end.
    void wait_for_finished(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= n; });
    }
    // The same, but gives up after `limit`: for a connection that may never end.
    bool wait_for_finished(int n, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return finished_ >= n; });
    }

    TestHandler handler;

private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            asio::co_spawn(context_, serve(std::move(socket)), asio::detached);
        }
    }
    asio::awaitable<void> serve(tcp::socket socket) {
        // Like the HTTP/1 side: read until the preface is in, maybe with more behind it.
        std::string received;
        char buffer[64];
        while (received.size() < client_preface.size()) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            received.append(buffer, n);
        }
        co_await serve_http2_dated(socket, std::move(received), handler, &fixed_date);
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
    }

    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
};

// A blocking client that writes raw frames and reads the server's frames one by one.
class RawClient {
public:
    explicit RawClient(unsigned short port) : socket_(context_) {
        socket_.connect({asio::ip::address_v4::loopback(), port});
    }
    void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
    void start() {
        send(std::string(client_preface) + frame(FrameType::settings, 0, 0));
        // Our SETTINGS, the WINDOW_UPDATE and the ack of the client's SETTINGS.
        for (int i = 0; i < 3; ++i) read_frame();
    }
    void request(std::uint32_t stream, const Fields& fields, bool end_stream = true) {
        std::string block;
        encoder_.begin_block(block);
        for (const auto& [n, v] : fields) encoder_.add_field(block, n, v);
        send(frame(FrameType::headers, static_cast<std::uint8_t>(flags::end_headers | (end_stream ? flags::end_stream : 0)),
                   stream, block));
    }
    SentFrame read_frame() {
        std::string head(frame_header_size, '\0');
        asio::read(socket_, asio::buffer(head));
        SentFrame f{parse_frame_header(reinterpret_cast<const std::uint8_t*>(head.data())), {}};
        f.payload.resize(f.header.length);
        asio::read(socket_, asio::buffer(f.payload));
        if (f.is(FrameType::headers)) {
            HeadersFrame parsed;
            EXPECT_TRUE(parse_headers(f.header, as_bytes(f.payload), parsed).ok());
            struct Sink final : HeaderSink {
                Fields fields;
                void on_field(std::string_view n, std::string_view v) override { fields.emplace_back(n, v); }
            } sink;
            EXPECT_EQ(decoder_.decode(parsed.fragment, sink), HpackError::none);
            last_fields = sink.fields;
        }
        return f;
    }
    // Reads until the stream ends; returns its DATA.
    std::string read_answer(std::uint32_t stream) {
        std::string data;
        for (;;) {
            const SentFrame f = read_frame();
            if (f.header.stream_id != stream) continue;
            if (f.is(FrameType::data)) data += f.payload;
            if (f.is(FrameType::rst_stream)) throw std::runtime_error("stream reset");
            if ((f.is(FrameType::data) || f.is(FrameType::headers)) && (f.header.flags & flags::end_stream)) return data;
        }
    }
    bool at_end() {
        char byte;
        boost::system::error_code ec;
        socket_.read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof;
    }
    void close() { socket_.close(); }
    void shutdown_send() { socket_.shutdown(tcp::socket::shutdown_send); }
    // Closes with RST, as a client that dies with unread data does.
    void reset() {
        socket_.set_option(asio::socket_base::linger(true, 0));
        socket_.close();
    }
    // Sends `bytes` again and again, reading nothing, until the server has stopped taking
    // them (the writes have found no room for a while). Returns how much went out.
    std::size_t flood(const std::string& bytes) {
        socket_.non_blocking(true);
        std::size_t sent = 0, at = 0;
        for (int idle = 0; idle < 40;) {
            boost::system::error_code ec;
            const std::size_t n = socket_.write_some(asio::buffer(bytes.data() + at, bytes.size() - at), ec);
            if (ec == asio::error::would_block) {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (ec) break;
            idle = 0;
            sent += n;
            at = (at + n) % bytes.size();
        }
        socket_.non_blocking(false);
        return sent;
    }

    Fields last_fields;

private:
    asio::io_context context_;
    tcp::socket socket_;
    HpackEncoder encoder_;
    HpackDecoder decoder_{4096};
};

TEST(ServeHttp2, AnswersARequestOverASocket) {
    Server server;
    RawClient client(server.port());
    client.start();
    Fields request = get_request("/describe");
    request.emplace_back("x-one", "1");
    client.request(1, request);
    EXPECT_EQ(client.read_answer(1), "GET localhost x-one=1");
    EXPECT_EQ(client.last_fields.back(), (std::pair<std::string, std::string>{"date", std::string(fixed_date())}));
    client.send(frame(FrameType::goaway, 0, 0, u32(0) + u32(0)));
    const SentFrame goaway = client.read_frame();
    EXPECT_TRUE(goaway.is(FrameType::goaway));
    EXPECT_EQ(goaway.error_code(), ErrorCode::no_error);
    EXPECT_TRUE(client.at_end());
    client.close();  // serve_http2 reads on until the client has closed too
    server.wait_for_finished(1);
}

TEST(ServeHttp2, ReadsBytesThatCameWithThePreface) {
    Server server;
    RawClient client(server.port());
    // Preface, SETTINGS and a whole request in one write: most of it reaches serve_http2
    // through already_received.
    std::string block;
    HpackEncoder encoder;
    encoder.begin_block(block);
    for (const auto& [n, v] : get_request("/ping")) encoder.add_field(block, n, v);
    client.send(std::string(client_preface) + frame(FrameType::settings, 0, 0) +
                frame(FrameType::headers, flags::end_headers | flags::end_stream, 1, block));
    EXPECT_EQ(client.read_answer(1), "pong\n");
}

TEST(ServeHttp2, ABlockedHandlerStallsNeitherPingNorOtherStreams) {
    Server server;
    RawClient client(server.port());
    client.start();
    client.request(1, get_request("/block"));
    server.handler.entered.wait();  // its worker thread is now stuck
    client.send(frame(FrameType::ping, 0, 0, "abcdefgh"));
    SentFrame ping = client.read_frame();
    EXPECT_TRUE(ping.is(FrameType::ping));
    EXPECT_EQ(ping.payload, "abcdefgh");
    client.request(3, get_request("/ping"));
    EXPECT_EQ(client.read_answer(3), "pong\n");
    client.request(5, get_request("/release"));
    std::string released, ok;
    for (int answers = 0; answers < 2;) {  // both answers come, in either order
        const SentFrame f = client.read_frame();
        if (f.is(FrameType::data) && f.header.stream_id == 1) released += f.payload;
        if (f.is(FrameType::data) && f.header.stream_id == 5) ok += f.payload;
        if (f.is(FrameType::data) && (f.header.flags & flags::end_stream)) ++answers;
    }
    EXPECT_EQ(released, "released\n");
    EXPECT_EQ(ok, "ok\n");
}

TEST(ServeHttp2, AHandlerOutlivingItsConnectionIsHarmless) {
    Server server;
    {
        RawClient client(server.port());
        client.start();
        client.request(1, post_request("/block"), false);
        server.handler.entered.wait();
        client.reset();  // a mere close would still wait for the answer, as HTTP/1 does
    }
    server.wait_for_finished(1);  // serve_http2 is over; the handler still runs
    server.handler.release.open();
    server.handler.left.wait();
    // Its answer goes nowhere; the server goes on serving.
    RawClient next(server.port());
    next.start();
    next.request(1, get_request("/ping"));
    EXPECT_EQ(next.read_answer(1), "pong\n");
}

TEST(ServeHttp2, ABodyReadFailsWhenTheConnectionEnds) {
    Server server;
    {
        RawClient client(server.port());
        client.start();
        client.request(1, post_request("/echo"), false);
        client.send(frame(FrameType::data, 0, 1, "partial"));
        client.close();
    }
    server.handler.body_failed.wait();
    EXPECT_EQ(server.handler.body_failure(), "error reading a body from connection: the connection ended");
    server.wait_for_finished(1);
}

// A client may half-close once its requests are out; the answers must still come, then
// GOAWAY. They were dropped, or cut after their HEADERS.
TEST(ServeHttp2, AHalfClosedClientStillGetsItsAnswers) {
    Server server;
    RawClient client(server.port());
    client.start();
    client.request(1, get_request("/ping"));
    client.request(3, get_request("/big/60000"));  // within the windows it can no longer raise
    client.request(5, post_request("/echo"), false);
    client.send(frame(FrameType::data, 0, 5, "never ends"));
    client.shutdown_send();
    std::string ping, big, echo;
    std::optional<SentFrame> goaway;
    for (int ended = 0; ended < 3 || !goaway;) {
        const SentFrame f = client.read_frame();
        if (f.is(FrameType::goaway)) goaway = f;
        if (!f.is(FrameType::data)) continue;
        (f.header.stream_id == 1 ? ping : f.header.stream_id == 3 ? big : echo) += f.payload;
        if (f.header.has(flags::end_stream)) ++ended;
    }
    EXPECT_EQ(ping, "pong\n");
    EXPECT_EQ(big, pattern(60000));
    EXPECT_EQ(echo, "error reading a body from connection: the connection ended");
    EXPECT_EQ(goaway->error_code(), ErrorCode::no_error);
    EXPECT_EQ(goaway->u32_at(0), 5u);
    EXPECT_TRUE(client.at_end());
    server.wait_for_finished(1);
}

TEST(ServeHttp2, AThrowingHandlerResetsItsStream) {
    Server server;
    RawClient client(server.port());
    client.start();
    client.request(1, get_request("/throw"));
    SentFrame f = client.read_frame();
    ASSERT_TRUE(f.is(FrameType::rst_stream));
    EXPECT_EQ(f.header.stream_id, 1u);
    EXPECT_EQ(f.error_code(), ErrorCode::internal_error);
}

TEST(ServeHttp2, ConnectionErrorsEndWithGoawayAndClose) {
    Server server;
    RawClient client(server.port());
    client.start();
    client.send(frame(FrameType::ping, 0, 3, "12345678"));
    const SentFrame goaway = client.read_frame();
    ASSERT_TRUE(goaway.is(FrameType::goaway));
    EXPECT_EQ(goaway.error_code(), ErrorCode::protocol_error);
    EXPECT_TRUE(client.at_end());
    // The client never closes its side: the server stops waiting for it all the same.
    server.wait_for_finished(1);
}

// A client that sends PINGs without reading the acks fills our output until reading pauses;
// when it then dies, the failed write must wake the paused reader. It once stayed parked, and
// the connection with its socket and a megabyte of output was never freed.
TEST(ServeHttp2, AClientThatFloodsWithoutReadingAndDiesIsLetGo) {
    Server server;
    RawClient client(server.port());
    client.start();
    std::string pings;
    for (int i = 0; i < 4096; ++i) pings += frame(FrameType::ping, 0, 0, "12345678");
    EXPECT_GT(client.flood(pings), std::size_t{1} << 20);
    client.reset();
    EXPECT_TRUE(server.wait_for_finished(1, std::chrono::seconds(60)));
}

// --- external clients, where they can run (not under Wine)

std::filesystem::path source_dir() { return std::filesystem::path(__FILE__).parent_path(); }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path temp_file(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("plivand_h2_" + std::to_string(::getpid()) + "_" + name);
}

bool can_run(const std::string& probe) { return std::system((probe + " > /dev/null 2>&1").c_str()) == 0; }

TEST(ServeHttp2, PassesThePythonH2ClientsChecks) {
    if (!can_run("/usr/bin/python3 -c 'import h2'")) GTEST_SKIP() << "python3 with h2 cannot run here";
    Server server;
    const std::filesystem::path result = temp_file("python_result.txt");
    const std::string command = "/usr/bin/python3 " + (source_dir() / "../../e2e/h2/h2_client.py").string() + " " +
                                std::to_string(server.port()) + " " + result.string() + " '" +
                                std::string(fixed_date()) + "'";
    const int status = std::system(command.c_str());
    const std::string lines = read_file(result);
    std::filesystem::remove(result);
    EXPECT_EQ(status, 0) << lines;
    std::istringstream in(lines);
    std::string line;
    int ok = 0;
    bool done = false;
    while (std::getline(in, line)) {
        if (line == "started") continue;
        if (line == "done") {
            done = true;
            continue;
        }
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
        ok += line.rfind("ok ", 0) == 0;
    }
    EXPECT_TRUE(done) << lines;
    EXPECT_EQ(ok, 15) << lines;
}

TEST(ServeHttp2, ServesCurlAndNghttp) {
    if (!can_run("curl --version") || !can_run("nghttp --version")) GTEST_SKIP() << "curl or nghttp missing";
    Server server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    const std::filesystem::path out = temp_file("out"), meta = temp_file("meta"), upload = temp_file("upload");

    ASSERT_EQ(std::system(("curl -s --http2-prior-knowledge -o " + out.string() + " -w '%{http_version} %{http_code}' " +
                           base + "/ping > " + meta.string()).c_str()), 0);
    EXPECT_EQ(read_file(out), "pong\n");
    EXPECT_EQ(read_file(meta), "2 200");

    const std::string body = pattern(2 * 1000 * 1000 + 3);
    std::ofstream(upload, std::ios::binary) << body;
    ASSERT_EQ(std::system(("curl -s --http2-prior-knowledge --data-binary @" + upload.string() + " -o " + out.string() +
                           " " + base + "/echo").c_str()), 0);
    EXPECT_TRUE(read_file(out) == body) << "curl's upload did not come back whole";

    ASSERT_EQ(std::system(("nghttp -d " + upload.string() + " " + base + "/echo > " + out.string()).c_str()), 0);
    EXPECT_TRUE(read_file(out) == body) << "nghttp's upload did not come back whole";
    ASSERT_EQ(std::system(("nghttp " + base + "/big/1000000 > " + out.string()).c_str()), 0);
    EXPECT_TRUE(read_file(out) == pattern(1000000));
    for (const auto& p : {out, meta, upload}) std::filesystem::remove(p);
}

TEST(ServeHttp2, CompletesEveryRequestOfH2load) {
    if (!can_run("h2load --version")) GTEST_SKIP() << "h2load missing";
    Server server;
    const std::filesystem::path out = temp_file("h2load");
    const std::string command = "h2load -n 4000 -c 4 -m 20 http://127.0.0.1:" + std::to_string(server.port()) +
                                "/ping > " + out.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string report = read_file(out);
    std::filesystem::remove(out);
    EXPECT_NE(report.find("4000 succeeded, 0 failed, 0 errored"), std::string::npos) << report;
}

}  // namespace
}  // namespace plivand::http::h2
