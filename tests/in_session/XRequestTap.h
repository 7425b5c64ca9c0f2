// A private X display in front of a real X server: every byte and every
// passed descriptor goes through unchanged, and each request a client sends
// is noted as the server receives it. A test reads which requests a program
// sent, and in what order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gui_test {

class XRequestTap
{
public:
    // The major opcode and the byte after it (an extension's own request).
    struct Request {
        uint8_t major;
        uint8_t minor;
    };

    // In front of the server on `serverDisplay` (":N").
    explicit XRequestTap(const std::string& serverDisplay);
    ~XRequestTap();
    XRequestTap(const XRequestTap&) = delete;
    XRequestTap& operator=(const XRequestTap&) = delete;

    bool running() const { return m_listener >= 0; }
    // ":M", for DISPLAY.
    const std::string& display() const { return m_display; }

    // The requests of the first client, in order.
    std::vector<Request> requests() const;
    // Until the first client has sent `count` requests with this major
    // opcode, or has gone.
    void waitForRequests(uint8_t major, size_t count) const;

private:
    void run();

    std::string m_serverDisplay;
    std::string m_display;
    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Request> m_requests;
    bool m_firstGone = false;
    std::thread m_thread;
};

}  // namespace gui_test
