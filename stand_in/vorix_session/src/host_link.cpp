/*
 * Opens a TCP connection to a host, trades greetings and then exchanges text lines ended by a
 * newline. Waits for the connection and for incoming data go through wait_for, which polls the
 * socket together with the stop pipe, so a stop signal cuts them short. open sends the hello and
 * waits for WELCOME; read_line serves the lines after it. Bytes not yet consumed stay in
 * m_pending, which has no lock, so only one thread at a time may read, while sending has its own
 * mutex.
 */
#include "stand_in/vorix_session/src/host_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

using Clock = std::chrono::steady_clock;

enum class Wait { Ready, TimedOut, Stopped, Failed };

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll takes a negative timeout as no limit, so a deadline already past must become 0.
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline (none: no limit).
Wait wait_for(int fd, short events, const WakePipe& stop, const Clock::time_point* deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stop.read_fd(), POLLIN, 0}};
        // Worked out afresh on each pass, so an interrupted poll does not lengthen the total wait.
        const int timeout = deadline ? remaining_ms(*deadline) : -1;
        const int n = ::poll(fds, 2, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        // Stop is checked first and so wins even when data is ready. Nothing is read from the pipe
        // here, so this function leaves the signal in place for later waits.
        if (fds[1].revents) return Wait::Stopped;
        if (n == 0) return Wait::TimedOut;
        return Wait::Ready;
    }
}

int connect_socket(const TargetAddress& address, const WakePipe& stop, Clock::time_point deadline,
                   LinkOutcome& outcome) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Only localhost is looked up by name; other hosts must be numeric, which avoids a name query
    // that neither deadline nor stop could interrupt.
    hints.ai_flags = AI_NUMERICSERV | (address.host == "localhost" ? 0 : AI_NUMERICHOST);
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        outcome = LinkOutcome::Refused;
        return -1;
    }
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        outcome = LinkOutcome::Refused;
        return -1;
    }
    int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (rc != 0 && errno != EINPROGRESS) {
        ::close(fd);
        outcome = LinkOutcome::Refused;
        return -1;
    }
    if (rc != 0) {
        const Wait w = wait_for(fd, POLLOUT, stop, &deadline);
        // Readiness only means that the connection attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int error = 0;
        socklen_t len = sizeof error;
        if (w != Wait::Ready || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            ::close(fd);
            outcome = w == Wait::Stopped    ? LinkOutcome::Stopped
                      : w == Wait::TimedOut ? LinkOutcome::TimedOut
                                            : LinkOutcome::Refused;
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

LinkOutcome HostLink::open(const TargetAddress& address, const std::string& hello, std::chrono::milliseconds limit,
                           const WakePipe& stop, std::unique_ptr<HostLink>& link) {
    const auto deadline = Clock::now() + limit;
    LinkOutcome outcome = LinkOutcome::Refused;
    const int fd = connect_socket(address, stop, deadline, outcome);
    if (fd < 0) return outcome;
    std::unique_ptr<HostLink> opened(new HostLink(fd));
    opened->send_line(hello);
    // The host greets once it has taken the session.
    for (;;) {
        std::string line;
        // Buffered text comes before the socket, since one recv may bring several lines. Lines
        // before WELCOME are skipped, and whatever follows it stays in m_pending for read_line.
        if (opened->take_buffered_line(line)) {
            if (line == "WELCOME") break;
            continue;
        }
        const Wait w = wait_for(fd, POLLIN, stop, &deadline);
        if (w == Wait::Stopped) return LinkOutcome::Stopped;
        if (w == Wait::TimedOut) return LinkOutcome::TimedOut;
        char chunk[256];
        const ssize_t n = w == Wait::Ready ? ::recv(fd, chunk, sizeof chunk, 0) : -1;
        if (n <= 0) return LinkOutcome::Refused;
        opened->m_pending.append(chunk, static_cast<size_t>(n));
        if (opened->m_pending.size() > kMaxLine && opened->m_pending.find('\n') == std::string::npos)
            return LinkOutcome::Refused;
    }
    link = std::move(opened);
    return LinkOutcome::Connected;
}

HostLink::~HostLink() { ::close(m_fd); }

void HostLink::send_line(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_send_mutex);
    const std::string framed = line + "\n";
    size_t sent = 0;
    // send may take only part of the line, so the loop goes on from there. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE, which by default ends the process.
    while (sent < framed.size()) {
        const ssize_t n = ::send(m_fd, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            log_line(1, "Sending %zu bytes to the host failed: %s", framed.size(), n < 0 ? strerror(errno) : "nothing sent");
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

bool HostLink::take_buffered_line(std::string& line) {
    const auto end = m_pending.find('\n');
    if (end == std::string::npos) return false;
    line = m_pending.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    m_pending.erase(0, end + 1);
    return true;
}

ReadOutcome HostLink::read_line(const WakePipe& stop, std::string& line) {
    for (;;) {
        // A complete line over 128 characters is removed from the buffer and reported as TooLong.
        // The next check catches one whose end has not arrived, which keeps m_pending from growing
        // without bound.
        if (take_buffered_line(line)) return line.size() > kMaxLine ? ReadOutcome::TooLong : ReadOutcome::Line;
        if (m_pending.size() > kMaxLine) return ReadOutcome::TooLong;
        const Wait w = wait_for(m_fd, POLLIN, stop, nullptr);
        if (w == Wait::Stopped) return ReadOutcome::Stopped;
        if (w != Wait::Ready) return ReadOutcome::Closed;
        char chunk[256];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadOutcome::Closed;
        m_pending.append(chunk, static_cast<size_t>(n));
    }
}

// Wakes a read_line blocked in poll, which returns Closed once the data already received is used
// up. The descriptor stays open until the destructor, so its number cannot be reused under a
// reader.
void HostLink::shut_down() { ::shutdown(m_fd, SHUT_RDWR); }

}  // namespace vorix_standin
