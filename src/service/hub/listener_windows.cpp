#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include "platform/system_error.h"
#include "service/hub/listener.h"

namespace plivand {

namespace {

SOCKET create_socket(int& error) {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET) return s;
    error = WSAGetLastError();
    // Systems before Windows 7 SP1 know no WSA_FLAG_NO_HANDLE_INHERIT.
    if (error != WSAEPROTOTYPE && error != WSAEINVAL) return INVALID_SOCKET;
    s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0)) {
        error = static_cast<int>(GetLastError());
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

Error fail(SOCKET s, int error) {
    if (s != INVALID_SOCKET) closesocket(s);
    return system_error(static_cast<SystemCode>(error));
}

}  // namespace

Result<boost::asio::ip::tcp::acceptor> open_listener(boost::asio::io_context& context) {
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data)) return system_error(static_cast<SystemCode>(error));

    int error = 0;
    SOCKET s = create_socket(error);
    if (s == INVALID_SOCKET) return fail(s, error);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(LISTEN_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(s, WSAGetLastError());
    if (listen(s, LISTEN_BACKLOG) != 0) return fail(s, WSAGetLastError());
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return fail(s, WSAGetLastError());

    boost::asio::ip::tcp::acceptor acceptor(context);
    boost::system::error_code ec;
    acceptor.assign(boost::asio::ip::tcp::v4(), s, ec);
    if (ec) return fail(s, ec.value());
    acceptor.local_endpoint(ec);
    if (ec) {
        acceptor.close(ec);
        return system_error(static_cast<SystemCode>(ec.value()));
    }
    return acceptor;
}

bool keep_from_children(boost::asio::ip::tcp::socket& socket) {
    // Accepted sockets are created inheritable; a child started while this connection is open
    // would otherwise hold it open after the service has closed it.
    return SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket.native_handle())), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool is_per_connection_error(const boost::system::error_code& error) {
    const int code = error.value();
    // Windows reports a connection that its client reset before it was accepted as
    // ERROR_NETNAME_DELETED, which Asio turns into WSAECONNABORTED; Wine reports it as
    // ERROR_UNEXP_NET_ERR. Pausing on that would let any client stall accepting at will.
    return code == WSAECONNABORTED || code == WSAECONNRESET || code == WSAECONNREFUSED || code == ERROR_UNEXP_NET_ERR;
}

}  // namespace plivand
