#pragma once
// One accepted connection, served until it ends: HTTP/1 first, HTTP/2 when the client opens
// with the HTTP/2 preface. Runs as a task of its own on the worker pool.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/exchange.h"

namespace plivand::http {

boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, RequestHandler& handler);

}  // namespace plivand::http
