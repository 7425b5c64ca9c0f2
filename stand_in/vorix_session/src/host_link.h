// The library's TCP connection to the host of a session: connects with a
// time-out, greets the host, and exchanges short text lines. Every wait can
// be ended early through the session's stop signal.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "stand_in/vorix_session/src/target_address.h"
#include "stand_in/vorix_session/src/wake_pipe.h"

namespace vorix_standin {

enum class LinkOutcome { Connected, Refused, TimedOut, Stopped };

enum class ReadOutcome { Line, Closed, TooLong, Stopped };

class HostLink {
public:
    // Connects to the address and waits for the host's greeting, all within
    // the time limit.
    static LinkOutcome open(const TargetAddress& address, const std::string& hello,
                            std::chrono::milliseconds limit, const WakePipe& stop,
                            std::unique_ptr<HostLink>& link);
    ~HostLink();

    // Thread-safe; a failed send is noticed by the reader.
    void send_line(const std::string& line);
    // Waits for the next line from the host (without its line end).
    ReadOutcome read_line(const WakePipe& stop, std::string& line);
    void shut_down();

    static constexpr size_t kMaxLine = 128;

private:
    explicit HostLink(int fd) : m_fd(fd) {}
    bool take_buffered_line(std::string& line);

    int m_fd;
    std::mutex m_send_mutex;
    std::string m_pending;
};

}  // namespace vorix_standin
