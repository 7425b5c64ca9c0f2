// The relay's TCP link over Winsock. A socket handle is kept in the int the
// link's interface uses; Windows hands out handle values far below 2^31.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "tcp_link.h"

namespace vchan_host {

namespace {

SOCKET as_socket(int socket) { return static_cast<SOCKET>(socket); }

// Starts Winsock on the first listen or connect of the process. Later calls only read the stored
// result, so a failed start is not tried again. call_once also makes a thread that arrives during
// the start wait for its end.
bool start_winsock(std::string *error) {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        WSADATA data;
        result = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (result != 0) *error = "WSAStartup failed with " + std::to_string(result);
    return result == 0;
}

// Call this before any further Winsock call, which could replace the stored error; the functions
// below build the text before they close the socket.
std::string last_error() { return "Winsock error " + std::to_string(WSAGetLastError()); }

// Takes dotted IPv4 text only, as inet_pton looks up no names. The port is stored in network byte
// order.
bool make_address(const std::string &host, uint16_t port, sockaddr_in *address, std::string *error) {
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1) return true;
    *error = "not an IPv4 address: " + host;
    return false;
}

// Turns off the delay that gathers small writes, so that a short frame leaves without waiting for
// an acknowledgement.
void keep_datagrams_moving(SOCKET socket) {
    BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

int as_int(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

}  // namespace

int listen_on(const std::string &host, uint16_t port, uint16_t *bound_port, std::string *error) {
    sockaddr_in address{};
    // Winsock must be running before a socket is made. The short circuit leaves *error with the
    // first failure.
    if (!start_winsock(error) || !make_address(host, port, &address, error)) return -1;
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        *error = last_error();
        return -1;
    }
    int length = sizeof address;
    // getsockname replaces the requested address with the bound one, which is how port 0 turns
    // into a real port number.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        *error = last_error();
        ::closesocket(listener);
        return -1;
    }
    *bound_port = ntohs(address.sin_port);
    return as_int(listener);
}

// Does not start Winsock itself: a listener from listen_on means that this has been done.
int accept_one(int listener, std::string *error) {
    const SOCKET socket = ::accept(as_socket(listener), nullptr, nullptr);
    if (socket == INVALID_SOCKET) {
        *error = last_error();
        return -1;
    }
    keep_datagrams_moving(socket);
    return as_int(socket);
}

int connect_to(const std::string &host, uint16_t port, std::string *error) {
    sockaddr_in address{};
    if (!start_winsock(error) || !make_address(host, port, &address, error)) return -1;
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // A failed socket call skips connect, so both failures share this branch and only a socket
    // that was made is closed.
    if (socket == INVALID_SOCKET || ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        *error = last_error();
        if (socket != INVALID_SOCKET) ::closesocket(socket);
        return -1;
    }
    keep_datagrams_moving(socket);
    return as_int(socket);
}

bool send_all(int socket, const void *bytes, size_t length) {
    const auto *next = static_cast<const char *>(bytes);
    while (length != 0) {
        // send takes its length as an int, so a large buffer goes in pieces of at most 1 GiB: 2.5
        // GiB needs at least three calls.
        const int chunk = length > 0x40000000u ? 0x40000000 : static_cast<int>(length);
        const int written = ::send(as_socket(socket), next, chunk, 0);
        if (written <= 0) return false;
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Loops because recv may give fewer bytes than asked for. An orderly close (0) and an error
// (negative) both end it with false, even when part of the buffer is filled.
bool receive_all(int socket, void *bytes, size_t length) {
    auto *next = static_cast<char *>(bytes);
    while (length != 0) {
        const int chunk = length > 0x40000000u ? 0x40000000 : static_cast<int>(length);
        const int got = ::recv(as_socket(socket), next, chunk, 0);
        if (got <= 0) return false;
        next += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// Stops both directions without giving up the handle, so close_socket is still needed afterwards.
// A negative socket is ignored.
void shut_down(int socket) {
    if (socket >= 0) ::shutdown(as_socket(socket), SD_BOTH);
}

void close_socket(int socket) {
    if (socket >= 0) ::closesocket(as_socket(socket));
}

}  // namespace vchan_host
