/*
 * Serves line-based TCP clients on the IPv4 loopback address and records what they do, so that
 * other threads can wait for it. One thread polls the wake pipe, the listener and the open
 * connections; it accepts, reads, and stores lines and closes under m_mutex. Other threads query
 * the record, wait on m_changed, or call drop, which closes a connection and wakes the poll
 * through the pipe. Events reach on_event with the mutex released, so the callback can use the
 * query methods without deadlock.
 */
#include "stand_in/vorix_session/host/standin_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vorix_standin {
namespace {

// Gives up without a report on the first error, so callers cannot tell whether the text went out.
void send_all(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

// Binds and listens before the thread starts, so m_port is set and clients can connect once this
// returns. A failed step returns early and leaves no thread running.
StandInHost::StandInHost(Options options) : m_options(std::move(options)) {
    // The pipe must not block: the drain loop in run reads until it is empty.
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return;
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_options.port);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

StandInHost::~StandInHost() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    // m_stopping is set before this byte is written, so the woken loop is sure to see it. The poll
    // has no timeout and might otherwise never return.
    if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable()) m_thread.join();
    // The poll thread has ended by now, so no descriptor is closed while it polls or reads it.
    for (auto& entry : m_connections) ::close(entry.second.fd);
    if (m_listener >= 0) ::close(m_listener);
    for (int fd : m_wake)
        if (fd >= 0) ::close(fd);
}

void StandInHost::emit(const std::string& event) {
    if (m_options.on_event) m_options.on_event(event);
}

void StandInHost::run() {
    for (;;) {
        // The set is rebuilt on each pass because accepts, closes and drops change the
        // connections. The first two places are fixed, so ids[i] belongs to fds[i + 2]: with ids 3
        // and 7 collected in that order, fds[3] is connection 7.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        std::vector<uint32_t> ids;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) return;
            for (const auto& entry : m_connections) {
                fds.push_back({entry.second.fd, POLLIN, 0});
                ids.push_back(entry.first);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) {
            char drain[64];
            // Several wake bytes count as one wake-up. Left in the pipe, they would make each
            // later poll return at once.
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents) accept_one();
        for (size_t i = 0; i < ids.size(); ++i)
            if (fds[i + 2].revents) read_from(ids[i]);
    }
}

void StandInHost::accept_one() {
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    uint32_t id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = ++m_accepted;
        m_connections[id].fd = fd;
    }
    emit("ACCEPTED " + std::to_string(id));
    m_changed.notify_all();
}

void StandInHost::read_from(uint32_t id) {
    std::vector<std::string> events;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_connections.find(id);
        // drop may have closed the connection after poll reported it. Looking up the id, not the
        // descriptor, keeps a reused descriptor number from being taken for the old connection.
        if (found == m_connections.end()) return;
        Connection& connection = found->second;
        char chunk[512];
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // This erases the map entry that connection refers to, so only id may be used
            // afterwards. An unfinished line in pending is lost with it.
            close_locked(id);
            events.push_back("CLOSED " + std::to_string(id));
        } else {
            connection.pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            // One recv may bring part of a line or several lines. If pending holds "HEL" and "LO
            // a\nBY" arrives, "HELLO a" is recorded and "BY" stays for the next read.
            while ((end = connection.pending.find('\n')) != std::string::npos) {
                const std::string text = connection.pending.substr(0, end);
                connection.pending.erase(0, end + 1);
                m_lines.push_back(Line{id, text});
                events.push_back("LINE " + std::to_string(id) + " " + text);
                if (m_options.greet && text.compare(0, 6, "HELLO ") == 0) send_all(connection.fd, "WELCOME\n");
            }
            // A peer that sends an endless line is cut off.
            if (connection.pending.size() > kMaxLine) {
                close_locked(id);
                events.push_back("CLOSED " + std::to_string(id));
            }
        }
    }
    // Events go out in the order they were collected, so the lines of this read come before its
    // CLOSED.
    for (const auto& event : events) emit(event);
    m_changed.notify_all();
}

// The caller holds m_mutex. The id is kept in m_closed, so wait_for_closed also succeeds for a
// close that came before the wait.
void StandInHost::close_locked(uint32_t id) {
    auto found = m_connections.find(id);
    if (found == m_connections.end()) return;
    ::close(found->second.fd);
    m_connections.erase(found);
    m_closed.push_back(id);
}

// Returns false if the id is not open, whether it was closed earlier or never accepted. The byte
// written to the pipe makes run build a new poll set without the closed descriptor.
bool StandInHost::drop(uint32_t id, std::optional<int32_t> cause) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_connections.find(id);
        if (found == m_connections.end()) return false;
        if (cause) send_all(found->second.fd, "DROP " + std::to_string(*cause) + "\n");
        // An abrupt drop resets the connection instead of closing it politely.
        if (!cause) {
            // Linger switched on with a time of 0 makes close discard unsent data and send a
            // reset.
            linger hard{1, 0};
            ::setsockopt(found->second.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        close_locked(id);
    }
    (void)!::write(m_wake[1], "x", 1);
    emit("CLOSED " + std::to_string(id));
    m_changed.notify_all();
    return true;
}

std::vector<uint32_t> StandInHost::open_connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> ids;
    for (const auto& entry : m_connections) ids.push_back(entry.first);
    return ids;
}

uint32_t StandInHost::accepted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

std::vector<StandInHost::Line> StandInHost::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

// The caller holds m_mutex. The whole line must match, without its newline, and lines from all
// connections count.
uint32_t StandInHost::count_lines_locked(const std::string& text) const {
    return static_cast<uint32_t>(
        std::count_if(m_lines.begin(), m_lines.end(), [&](const Line& line) { return line.text == text; }));
}

// Counts connections accepted so far, including closed ones, and returns at once if there are
// enough. False means the limit passed first.
bool StandInHost::wait_for_accepted(uint32_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_accepted >= count; });
}

// Earlier lines count too: to wait for a second identical line, pass 2, since 1 is already met by
// the first.
bool StandInHost::wait_for_line(const std::string& text, uint32_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return count_lines_locked(text) >= count; });
}

bool StandInHost::wait_for_closed(uint32_t id, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit,
                             [&] { return std::find(m_closed.begin(), m_closed.end(), id) != m_closed.end(); });
}

}  // namespace vorix_standin
