// The client side of the service's start+stop cycle, in C++ so that the client's own cost stays
// as small as the bare reference's: on one kept-alive connection, POST /start then POST /stop,
// COUNT times. Prints each cycle's seconds, one a line; exits 1 on any answer but an empty 200.
// An empty START_BODY sends POST /stop in place of the start: two exchanges that launch
// nothing, the share of HTTP in a cycle.
//   http_cycle COUNT PORT START_BODY
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), 0);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one answer and says whether it was "200" with an empty body. The service's answers to
// start and stop carry content-length, so the head's end is the answer's end when it is 0.
bool empty_ok_answer(int fd, std::string& pending) {
    for (;;) {
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::string head = pending.substr(0, end);
            pending.erase(0, end + 4);
            return head.starts_with("HTTP/1.1 200 ") && head.find("content-length: 0\r\n") != std::string::npos;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string request(std::string_view path, std::string_view body) {
    std::string text = "POST " + std::string(path) + " HTTP/1.1\r\nhost: 127.0.0.1\r\n";
    if (!body.empty()) text += "content-type: application/json\r\n";
    text += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
    return text + std::string(body);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: http_cycle COUNT PORT START_BODY\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::string_view start_body = argv[3];
    const std::string start = start_body.empty() ? request("/stop", "") : request("/start", start_body);
    const std::string stop = request("/stop", "");
    std::string pending;
    std::vector<double> seconds;
    seconds.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto began = std::chrono::steady_clock::now();
        if (!send_all(fd, start) || !empty_ok_answer(fd, pending)) return 1;
        if (!send_all(fd, stop) || !empty_ok_answer(fd, pending)) return 1;
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    ::close(fd);
    for (double s : seconds) std::printf("%.9f\n", s);
    return 0;
}
