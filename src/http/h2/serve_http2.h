#pragma once
// Serves one HTTP/2 connection (cleartext, prior knowledge) on an accepted socket: a thin
// Asio adapter around Session. The session state lives on a strand; every stream's request
// is a task of its own on the socket's executor (the worker pool), so a handler that blocks
// its thread never stalls PING, SETTINGS or other streams of the connection.
//
// `already_received` holds the bytes the HTTP/1 side read while sniffing; they begin with the
// 24-byte client preface. The coroutine completes when the connection is over: our last
// frame (a GOAWAY) was written and the client closed its side too or had 2 seconds to do so,
// or the socket failed. A client that closes its sending side is still answered first, as
// over HTTP/1, so the coroutine may wait for handlers then. It never throws.
// The socket must outlive the coroutine; nothing touches it afterwards. Handlers may still be
// running then: they own what they use, their answers are dropped, and `handler` must outlive
// them (the route table lives as long as the process).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <string_view>

#include "http/date_text.h"
#include "http/exchange.h"

namespace plivand::http::h2 {

// The "date" field's value; current_date_text in the service, a fixed text in tests.
using DateText = std::string_view (*)();

boost::asio::awaitable<void> serve_http2_dated(boost::asio::ip::tcp::socket& socket,
                                               std::string already_received,
                                               plivand::http::RequestHandler& handler,
                                               DateText date_text);

// Defined here so that this library needs nothing compiled from src/http: the caller's
// library provides current_date_text.
inline boost::asio::awaitable<void> serve_http2(boost::asio::ip::tcp::socket& socket,
                                                std::string already_received,
                                                plivand::http::RequestHandler& handler) {
    return serve_http2_dated(socket, std::move(already_received), handler, &current_date_text);
}

}  // namespace plivand::http::h2
