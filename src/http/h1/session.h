#pragma once
// Serves one connection as HTTP/1.0 and HTTP/1.1: requests are read and answered one at a time,
// in order, until either side ends the connection. A connection whose first bytes are the
// HTTP/2 client preface is handed over to the HTTP/2 engine with those bytes.
//
// A body the route never read is drained so the next request can be served, except after an
// unanswered "Expect: 100-continue", where the client may never send it: that connection is
// closed after the answer instead.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/exchange.h"

namespace plivand::http::h1 {

inline constexpr std::size_t initial_read_buffer = 8192;
inline constexpr std::size_t max_read_buffer = 417792;

boost::asio::awaitable<void> serve_http1(boost::asio::ip::tcp::socket& socket, RequestHandler& handler);

}  // namespace plivand::http::h1
