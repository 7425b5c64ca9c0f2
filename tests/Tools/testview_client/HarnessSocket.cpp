/*
 * Talks to a server on the loopback address in messages made of a four-byte big-endian length and
 * a serialized protobuf body. send() frames a request, receive() reads the length and then exactly
 * that many bytes, and ask() does both, taking the next answer without comparing transaction ids.
 * The constructor throws when it cannot connect; later read failures come back as nullopt or
 * false.
 */
#include "tests/Tools/testview_client/HarnessSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

HarnessSocket::HarnessSocket(unsigned short port)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect");
}

HarnessSocket::~HarnessSocket()
{
    close();
}

void HarnessSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Lets the destructor run after an explicit close() without closing the descriptor twice.
    m_fd = -1;
}

void HarnessSocket::send_raw(const std::vector<std::uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // May take only part of the bytes, hence the loop. Without MSG_NOSIGNAL a closed peer
        // would end the test process with SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

void HarnessSocket::send(const TestViewCmd::Request& request)
{
    send_raw(frame_of(request.SerializeAsString()));
}

bool HarnessSocket::read_exactly(std::uint8_t* out, size_t count)
{
    while (count > 0)
    {
        const ssize_t n = ::recv(m_fd, out, count, 0);
        // Zero means the peer closed; `out` may already be partly filled.
        if (n <= 0)
            return false;
        out += n;
        count -= size_t(n);
    }
    return true;
}

std::optional<TestViewCmd::Response> HarnessSocket::receive()
{
    std::uint8_t header[4];
    if (!read_exactly(header, 4))
        return std::nullopt;
    // Bytes 00 00 01 2C give 256 + 44 = 300.
    const std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                                 (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    std::vector<std::uint8_t> body(length);
    if (!read_exactly(body.data(), length))
        return std::nullopt;
    TestViewCmd::Response response;
    if (!response.ParseFromArray(body.data(), int(length)))
        return std::nullopt;
    return response;
}

bool HarnessSocket::closed_by_server()
{
    std::uint8_t byte;
    // Consumes a byte if one is waiting, so framing is lost after a false result caused by data.
    const ssize_t n = ::recv(m_fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::optional<TestViewCmd::Response> HarnessSocket::ask(const TestViewCmd::Request& request)
{
    send(request);
    return receive();
}

TestViewCmd::Request make_request(int trans_id, TestViewCmd::Request::RequestType type)
{
    TestViewCmd::Request request;
    request.set_request_trans_id(trans_id);
    request.set_type(type);
    return request;
}

std::vector<std::uint8_t> frame_of(const std::string& body)
{
    const std::uint32_t size = std::uint32_t(body.size());
    std::vector<std::uint8_t> bytes{std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                                    std::uint8_t(size)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}
