/*
 * Builds the loopback listener with raw POSIX calls, setting the close-on-exec, non-blocking and
 * address-reuse flags before binding. It then hands the descriptor to an Asio acceptor. Each
 * failing step closes the descriptor and reports the error captured before the close.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"
#include "service/hub/listener.h"

namespace plivand {

namespace {

Error fail(int fd) {
    // Read before close, since close may change errno.
    const SystemCode code = last_system_error();
    if (fd >= 0) ::close(fd);
    return system_error(code);
}

}  // namespace

Result<boost::asio::ip::tcp::acceptor> open_listener(boost::asio::io_context& context) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(fd);
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(LISTEN_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(fd);
    if (::listen(fd, LISTEN_BACKLOG) != 0) return fail(fd);

    boost::asio::ip::tcp::acceptor acceptor(context);
    boost::system::error_code ec;
    acceptor.assign(boost::asio::ip::tcp::v4(), fd, ec);
    if (ec) {
        ::close(fd);
        return system_error(static_cast<SystemCode>(ec.value()));
    }
    // A failing local_endpoint query also fails the open. From here on the acceptor owns the
    // descriptor, so it is closed through the acceptor rather than with ::close.
    acceptor.local_endpoint(ec);
    if (ec) {
        acceptor.close(ec);
        return system_error(static_cast<SystemCode>(ec.value()));
    }
    return acceptor;
}

bool keep_from_children(boost::asio::ip::tcp::socket& socket) {
    return ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC) == 0;
}

bool is_per_connection_error(const boost::system::error_code& error) {
    const int code = error.value();
    return code == ECONNABORTED || code == ECONNRESET || code == ECONNREFUSED;
}

}  // namespace plivand
