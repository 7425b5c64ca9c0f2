/*
 * Relays X11 traffic between clients and a real server on a worker thread, and records the opcodes
 * of the first client's requests. The constructor claims a display number with a listening socket
 * and starts run(), which pairs each accepted client with its own server connection and moves
 * bytes and descriptors both ways through pass(). On the way to the server a RequestReader cuts
 * the stream into requests, and those of the first client go into m_requests under m_lock, with
 * m_changed waking waitForRequests(). A byte in the stop pipe ends the loop, so that the
 * destructor can join the thread before it closes the descriptors.
 */
#include "tests/in_session/XRequestTap.h"

#include "tests/fixtures/patience.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace gui_test {
namespace {

std::string socketPath(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// The socket of a display's path: its abstract name (a zero byte, then the
// path), or its file.
socklen_t socketAddress(const std::string& path, bool abstract, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    // The length covers just the bytes in use, since trailing zeros would count as part of an
    // abstract name. For display 300 the path has 19 characters, so the abstract name takes 20
    // bytes of sun_path.
    return socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
}

// The server's abstract socket, or its file.
int connectToServer(const std::string& display)
{
    const std::string path = socketPath(std::atoi(display.c_str() + 1));
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = socketAddress(path, abstract, address);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0)
            return fd;
        close(fd);
    }
    return -1;
}

// The abstract socket of the first display number from 300 that no server
// holds: clients try that socket before the file.
int listenAsDisplay(std::string& display)
{
    for (int number = 300; number < 500; ++number) {
        if (access(socketPath(number).c_str(), F_OK) == 0)
            continue;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        const socklen_t length = socketAddress(socketPath(number), true, address);
        // Binding fails when another process holds the abstract name, so two taps started together
        // end up on different numbers. The name goes away with the socket and leaves no file to
        // remove.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
            display = ":" + std::to_string(number);
            return fd;
        }
        close(fd);
    }
    return -1;
}

// Splits what a client sends into its connection set-up and its requests.
class RequestReader
{
public:
    // State is kept between calls, so a request split over several reads is parsed like one that
    // came whole. Bodies are skipped in bulk, while header bytes go in singly so that headerGrew()
    // sees each size as it is reached.
    template <class Note>
    void feed(const uint8_t* data, size_t size, Note note)
    {
        while (size > 0) {
            if (m_skip > 0) {
                const size_t taken = size_t(std::min<uint64_t>(m_skip, size));
                m_skip -= taken;
                data += taken;
                size -= taken;
                continue;
            }
            m_header.push_back(*data++);
            --size;
            headerGrew(note);
        }
    }

private:
    uint32_t number(size_t at, size_t bytes) const
    {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i) {
            // Picks bytes from the most significant down. Bytes 01 02 give 0x0102 from a
            // big-endian client and 0x0201 from a little-endian one.
            const size_t index = m_bigEndian ? at + i : at + bytes - 1 - i;
            value = (value << 8) | m_header[index];
        }
        return value;
    }

    static uint64_t padded(uint32_t bytes) { return (uint64_t(bytes) + 3) / 4 * 4; }

    template <class Note>
    void headerGrew(Note note)
    {
        if (!m_setUp) {
            if (m_header.size() < 12)
                return;
            m_bigEndian = m_header[0] == 'B';
            // Name and data are each padded to four bytes: lengths of 18 and 16 give 20 + 16 = 36
            // bytes to skip before the first request.
            m_skip = padded(number(6, 2)) + padded(number(8, 2));
            m_setUp = true;
            m_header.clear();
            return;
        }
        if (m_header.size() < 4)
            return;
        uint64_t words = number(2, 2);
        if (words == 0) {
            // A big request: its length follows in 32 bits.
            if (m_header.size() < 8)
                return;
            words = number(4, 4);
        }
        note(XRequestTap::Request{m_header[0], m_header[1]});
        // The length counts four-byte words and includes the header: 6 words are 24 bytes, of
        // which 20 remain after a 4-byte header. A stated length shorter than the header gives 0
        // instead of wrapping round.
        m_skip = words * 4 > m_header.size() ? words * 4 - m_header.size() : 0;
        m_header.clear();
    }

    bool m_setUp = false;
    bool m_bigEndian = false;
    uint64_t m_skip = 0;
    std::vector<uint8_t> m_header;
};

// Each connection needs its own reader, because byte order and set-up state belong to the
// connection. run() closes both descriptors.
struct Pair {
    int client;
    int server;
    bool first;
    RequestReader reader;
};

// Moves what one read brings, with its descriptors, to `to`; false once the
// sender has closed or either side fails.
template <class Seen>
bool pass(int from, int to, Seen seen)
{
    std::array<uint8_t, 65536> bytes;
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 32)> control;
    iovec vector{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return false;
    // The bytes are shown to `seen` before they are forwarded, so a request is already noted when
    // the server can answer it.
    seen(bytes.data(), size_t(got));
    std::vector<int> descriptors;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const int* fds = reinterpret_cast<const int*>(CMSG_DATA(header));
            descriptors.insert(descriptors.end(), fds, fds + count);
        }
    size_t sent = 0;
    bool ok = true;
    while (ok && sent < size_t(got)) {
        iovec out{bytes.data() + sent, size_t(got) - sent};
        msghdr reply{};
        reply.msg_iov = &out;
        reply.msg_iovlen = 1;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 32)> passed;
        // Descriptors go with the first chunk alone; repeating them after a partial send would
        // hand the receiver duplicates.
        if (sent == 0 && !descriptors.empty()) {
            reply.msg_control = passed.data();
            reply.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
            cmsghdr* header = CMSG_FIRSTHDR(&reply);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
        }
        // MSG_NOSIGNAL turns a closed receiver into an error return, where SIGPIPE would end the
        // test process.
        const ssize_t wrote = sendmsg(to, &reply, MSG_NOSIGNAL);
        if (wrote <= 0)
            ok = false;
        else
            sent += size_t(wrote);
    }
    // The receiver has its own duplicates by now, so these copies are closed, also when sending
    // failed.
    for (const int fd : descriptors)
        close(fd);
    return ok;
}

}  // namespace

XRequestTap::XRequestTap(const std::string& serverDisplay)
    : m_serverDisplay(serverDisplay)
{
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
        return;
    m_listener = listenAsDisplay(m_display);
    if (m_listener >= 0)
        m_thread = std::thread([this] { run(); });
}

XRequestTap::~XRequestTap()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        (void)!write(m_stopPipe[1], &stop, 1);
        // The thread must be gone before the descriptors it polls are closed.
        m_thread.join();
    }
    for (const int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            close(fd);
}

std::vector<XRequestTap::Request> XRequestTap::requests() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

void XRequestTap::waitForRequests(uint8_t major, size_t count) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    halv_test::wait_patiently(
        m_changed, lock,
        [&] {
            // Also true once the first client has gone, so a caller must still check requests()
            // for the number it wanted.
            return m_firstGone || size_t(std::count_if(m_requests.begin(), m_requests.end(), [major](const Request& r) {
                                      return r.major == major;
                                  })) >= count;
        },
        std::to_string(count) + " requests of major opcode " + std::to_string(major) + " through the X request tap");
}

void XRequestTap::run()
{
    std::vector<std::unique_ptr<Pair>> pairs;
    bool firstTaken = false;
    for (;;) {
        // Rebuilt each round: entry 0 is the stop pipe, 1 the listener, and pair i has its client
        // at 2 + 2i and its server at 3 + 2i.
        std::vector<pollfd> watched{{m_stopPipe[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const auto& pair : pairs) {
            watched.push_back({pair->client, POLLIN, 0});
            watched.push_back({pair->server, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents != 0)
            break;
        // Taken before a new client is added, because that pair has no entry in `watched` until
        // the next round.
        const size_t watchedPairs = pairs.size();
        if (watched[1].revents & POLLIN) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = client >= 0 ? connectToServer(m_serverDisplay) : -1;
            if (server >= 0) {
                pairs.push_back(std::make_unique<Pair>(Pair{client, server, !firstTaken, {}}));
                firstTaken = true;
            } else if (client >= 0) {
                close(client);
            }
        }
        // Ended pairs are removed after the loop, so that index i keeps matching `watched` while
        // it runs.
        std::vector<Pair*> ended;
        for (size_t i = 0; i < watchedPairs; ++i) {
            Pair& pair = *pairs[i];
            const short fromClient = watched[2 + 2 * i].revents;
            const short fromServer = watched[3 + 2 * i].revents;
            bool open = true;
            if (fromClient != 0)
                open = pass(pair.client, pair.server, [&](const uint8_t* data, size_t size) {
                    pair.reader.feed(data, size, [&](Request request) {
                        if (!pair.first)
                            return;
                        std::lock_guard<std::mutex> lock(m_lock);
                        m_requests.push_back(request);
                        m_changed.notify_all();
                    });
                });
            if (open && fromServer != 0)
                open = pass(pair.server, pair.client, [](const uint8_t*, size_t) {});
            if (!open)
                ended.push_back(&pair);
        }
        for (Pair* pair : ended) {
            close(pair->client);
            close(pair->server);
            if (pair->first) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_firstGone = true;
                m_changed.notify_all();
            }
            pairs.erase(std::find_if(pairs.begin(), pairs.end(), [pair](const auto& kept) { return kept.get() == pair; }));
        }
    }
    for (const auto& pair : pairs) {
        close(pair->client);
        close(pair->server);
    }
}

}  // namespace gui_test
