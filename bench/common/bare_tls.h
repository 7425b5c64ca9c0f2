#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

namespace bench {

// A TCP connection to `port` on 127.0.0.1, without Nagle's delay, as a bare
// client makes it; -1 when it cannot be made.
inline int connect_loopback(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One HTTP reply as a bare client reads it.
struct TlsHttpReply {
    std::string head;  // the status line and headers, with the blank line
    std::string body;  // as long as the head's Content-Length says
    bool has_length = false;
};

// Reads one reply from `ssl`: the head, then a body of its Content-Length (none:
// empty). False when the connection ends first.
inline bool read_tls_http_reply(SSL* ssl, TlsHttpReply& reply)
{
    std::string data;
    char chunk[16384];
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, n);
    }
    reply.head.assign(data, 0, head_end + 4);
    std::string lower = reply.head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\ncontent-length:");
    reply.has_length = at != std::string::npos;
    const size_t length = reply.has_length ? std::strtoul(lower.c_str() + at + 17, nullptr, 10) : 0;
    while (data.size() < reply.head.size() + length) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        data.append(chunk, n);
    }
    reply.body.assign(data, reply.head.size(), length);
    return true;
}

}  // namespace bench
