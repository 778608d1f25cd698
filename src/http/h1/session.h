#pragma once
// Serves one connection as HTTP/1.0 and HTTP/1.1: requests are read and answered one at a time,
// in order, until either side ends the connection. A connection whose first bytes are the
// HTTP/2 client preface is handed over to the HTTP/2 engine with those bytes.
//
// A body the route never read is drained so the next request can be served, except after an
// unanswered "Expect: 100-continue", where the client may never send it: that connection is
// closed after the answer instead. A head that cannot be parsed is answered 400, 414 or 431
// and the connection closed; a head the client cuts off gets no answer. Every close sends our
// end first and reads what the client still sends for a moment, so the last answer arrives.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "http/exchange.h"
#include "http/h1/limits.h"

namespace plivand::http::h1 {

// Completes when the connection is over; never throws. The socket must outlive it.
boost::asio::awaitable<void> serve_http1(boost::asio::ip::tcp::socket& socket, RequestHandler& handler);

}  // namespace plivand::http::h1
