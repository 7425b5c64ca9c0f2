/*
 * Opens IPv4 TCP connections, as listener or as client, and moves exact byte counts over them.
 * listen_on gives a listener for accept_one, while connect_to gives a connected socket directly.
 * The opening functions return -1 and fill *error on failure; send_all and receive_all loop until
 * the full length is moved or the connection fails.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tcp_link.h"

namespace vchan_host {

namespace {

// Takes dotted IPv4 text only; a name such as localhost gives false, since inet_pton does no
// lookup.
bool make_address(const std::string &host, uint16_t port, sockaddr_in *address, std::string *error) {
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1) return true;
    *error = "not an IPv4 address: " + host;
    return false;
}

// Without this, a small frame could be held back until earlier data is acknowledged.
void keep_datagrams_moving(int socket) {
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

int listen_on(const std::string &host, uint16_t port, uint16_t *bound_port, std::string *error) {
    sockaddr_in address{};
    if (!make_address(host, port, &address, error)) return -1;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    // getsockname overwrites address with the bound one, so a request for port 0 yields the port
    // the kernel picked.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = std::strerror(errno);
        ::close(listener);
        return -1;
    }
    *bound_port = ntohs(address.sin_port);
    return listener;
}

int accept_one(int listener, std::string *error) {
    int socket;
    do {
        socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (socket < 0 && errno == EINTR);
    if (socket < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    keep_datagrams_moving(socket);
    return socket;
}

int connect_to(const std::string &host, uint16_t port, std::string *error) {
    sockaddr_in address{};
    if (!make_address(host, port, &address, error)) return -1;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        *error = std::strerror(errno);
        if (socket >= 0) ::close(socket);
        return -1;
    }
    keep_datagrams_moving(socket);
    return socket;
}

bool send_all(int socket, const void *bytes, size_t length) {
    const auto *next = static_cast<const char *>(bytes);
    while (length != 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would by
        // default end the process.
        const ssize_t written = ::send(socket, next, length, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

bool receive_all(int socket, void *bytes, size_t length) {
    auto *next = static_cast<char *>(bytes);
    while (length != 0) {
        const ssize_t got = ::recv(socket, next, length, 0);
        if (got < 0 && errno == EINTR) continue;
        // 0 is the peer's orderly end. Bytes that came before it stay in the buffer, but the
        // caller gets false.
        if (got <= 0) return false;
        next += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Ends both directions but keeps the descriptor, so a recv blocked in another thread returns
// before close_socket frees the number for reuse.
void shut_down(int socket) {
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void close_socket(int socket) {
    if (socket >= 0) ::close(socket);
}

}  // namespace vchan_host
