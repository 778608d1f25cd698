/*
 * Runs the HTTP/1 session on one accepted socket until it returns, then closes that socket.
 */
#include "http/connection.h"

#include "http/h1/session.h"

namespace plivand::http {

boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, RequestHandler& handler) {
    co_await h1::serve_http1(socket, handler);
    boost::system::error_code ignored;
    socket.close(ignored);
}

}  // namespace plivand::http
