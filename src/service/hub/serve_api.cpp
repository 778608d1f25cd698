/*
 * Runs the accept loop on the service context and hands each socket to the worker pool.
 * async_accept is given the workers context, so the new socket is bound to it, and
 * serve_connection is spawned there. Each connection is counted open just before its spawn and
 * closed in the completion handler, which runs however the task ends.
 */
#include "service/hub/serve_api.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>

#include "http/connection.h"
#include "http/connection_census.h"
#include "platform/process.h"
#include "service/hub/listener.h"
#include "service/hub/routes.h"

namespace plivand {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Errors come back as the tuple's first element rather than as an exception, so a failed accept
// does not end the loop.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Errors outside the per-connection class (out of memory, out of handles) usually persist
// for a while; pausing keeps the loop from spinning on them.
constexpr auto accept_error_pause = std::chrono::seconds(1);

}  // namespace

asio::awaitable<void> serve_api(Runtime& runtime) {
    static ApiHandler handler;
    auto listener = open_listener(runtime.service());
    if (!listener) {
        fail_fast("error binding to " + std::string(LISTEN_ADDRESS_TEXT) +
                  ": error creating server listener: " + listener.error().text);
    }
    tcp::acceptor& acceptor = listener.value();
    asio::steady_timer pause(runtime.service());

    for (;;) {
        auto [ec, accepted] = co_await acceptor.async_accept(runtime.workers(), use_tuple);
        tcp::socket socket(std::move(accepted));
        if (ec) {
            // Errors of one connection are skipped at once; any other kind waits out
            // accept_error_pause before the next accept.
            if (is_per_connection_error(ec)) continue;
            pause.expires_after(accept_error_pause);
            co_await pause.async_wait(use_tuple);
            continue;
        }
        boost::system::error_code ignored;
        // Failing for a socket the client has already reset concerns that connection only.
        if (!keep_from_children(socket)) {
            socket.close(ignored);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        boost::system::error_code local_error;
        // Only the error is checked. When the local address cannot be read, the loop ends and
        // serve_api completes.
        socket.local_endpoint(local_error);
        if (local_error) {
            socket.close(ignored);
            co_return;
        }
        http::connection_opened();
        asio::co_spawn(runtime.workers(), http::serve_connection(std::move(socket), handler),
                       [](const std::exception_ptr&) { http::connection_closed(); });
    }
}

}  // namespace plivand
