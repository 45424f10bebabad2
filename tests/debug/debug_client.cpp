// debug_client.cpp: the loopback client of the debug tests.
#include "debug_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Binds with port 0, left by the zeroed address, so the kernel picks a free one, and getsockname
// reads back which. Closing the socket gives the port up for a server to bind.
int debug_client_free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

int debug_client_connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
// write to a closed connection into an error return in place of a SIGPIPE that would end the test
// process.
bool debug_client_send(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The deadline is fixed once, so `limit_ms` bounds the whole read and not each wait. On a timeout
// the text gathered so far is still returned.
std::string debug_client_read_all(int fd, int limit_ms, bool *closed)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::milliseconds(limit_ms);
    std::string text;
    char buf[65536];
    if (closed)
        *closed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
        if (left <= 0)
            return text;
        pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return text;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is an orderly close and a negative value an error such as a reset; both count as
        // closed.
        if (n <= 0) {
            if (closed)
                *closed = true;
            return text;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

std::string debug_request(int port, const std::string &bytes, int limit_ms)
{
    const int fd = debug_client_connect(port);
    if (fd < 0)
        return {};
    std::string reply;
    if (debug_client_send(fd, bytes))
        reply = debug_client_read_all(fd, limit_ms);
    // Reached after a failed send too, so the descriptor is not leaked.
    close(fd);
    return reply;
}
