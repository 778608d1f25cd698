// The listener on Windows: a port that another socket holds gives the system error text of
// WSAEADDRINUSE, which the service puts into its fatal bind message. When this test cannot
// take the port itself, something else holds it, and the listener must fail all the same.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>

#include "platform/system_error.h"
#include "service/hub/listener.h"

TEST(Listener, HeldPortFailsWithAddressInUse) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(plivand::LISTEN_PORT);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool holding = bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (holding) {
        ASSERT_EQ(listen(holder, 1), 0);
    }

    boost::asio::io_context context;
    auto listener = plivand::open_listener(context);
    ASSERT_FALSE(listener.ok());
    EXPECT_EQ(listener.error().text, plivand::system_error_text(10048));
    EXPECT_NE(listener.error().text.find("(os error 10048)"), std::string::npos) << listener.error().text;
    closesocket(holder);
    if (!holding) GTEST_SKIP() << "port 47890 is held by another program; the reopening half needs it free";

    // With the port free again the listener opens, non-inheritable, on 127.0.0.1:47890.
    auto reopened = plivand::open_listener(context);
    ASSERT_TRUE(reopened.ok()) << reopened.error().text;
    const auto endpoint = reopened.value().local_endpoint();
    EXPECT_EQ(endpoint.address().to_string(), "127.0.0.1");
    EXPECT_EQ(endpoint.port(), plivand::LISTEN_PORT);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(reopened.value().native_handle())), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

// A client that resets its connection before the service accepts it must cost that connection
// only: the accept's error has to be one the accept loop retries at once, not one it pauses on.
TEST(Listener, AConnectionResetBeforeAcceptIsAPerConnectionError) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    {
        tcp::socket client(context);
        client.connect(acceptor.local_endpoint());
        client.set_option(asio::socket_base::linger(true, 0));
        client.close();  // with a zero linger time: a reset
    }
    boost::system::error_code accept_error;
    bool accepted = false;
    acceptor.async_accept([&](boost::system::error_code ec, tcp::socket) {
        accept_error = ec;
        accepted = true;
    });
    context.run_for(std::chrono::seconds(10));
    ASSERT_TRUE(accepted);
    // Some stacks hand the reset connection over and let the first read fail instead.
    if (!accept_error) GTEST_SKIP() << "this system accepted the reset connection";
    EXPECT_TRUE(plivand::is_per_connection_error(accept_error)) << accept_error.value() << " " << accept_error.message();
}
