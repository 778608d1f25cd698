#pragma once
// The one listening socket of the service, on 127.0.0.1:47890 (IPv4 only), and what every
// accepted connection needs before it is served. Called on the service thread.
#include <boost/asio/ip/tcp.hpp>
#include <string_view>

#include "platform/result.h"

namespace plivand {

inline constexpr std::string_view LISTEN_ADDRESS_TEXT = "127.0.0.1:47890";
inline constexpr unsigned short LISTEN_PORT = 47890;
inline constexpr int LISTEN_BACKLOG = 128;

// Creates, binds and listens: non-inheritable, non-blocking, registered with the context.
// Windows sets no address-reuse option; elsewhere SO_REUSEADDR lets a restarted service bind
// while old connections linger in TIME_WAIT. A failure carries the system error text.
Result<boost::asio::ip::tcp::acceptor> open_listener(boost::asio::io_context& context);

// Keeps an accepted socket out of the children the service starts. False when that failed,
// which is handled like an accept error.
bool keep_from_children(boost::asio::ip::tcp::socket& socket);

// Errors that concern one connection only: accepting again at once is right.
bool is_per_connection_error(const boost::system::error_code& error);

}  // namespace plivand
