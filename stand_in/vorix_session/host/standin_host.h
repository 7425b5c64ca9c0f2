// The stand-in host: the far end of the session library's TCP connection.
// It listens on 127.0.0.1, greets each connection, records the lines the
// library sends (HELLO, KEY, MOUSE, MOUSEREL, BYE), and can drop a
// connection on request: abruptly (the library then reconnects) or with a
// disconnect cause (the session ends with that cause).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorix_standin {

class StandInHost {
public:
    struct Options {
        uint16_t port = 0;     // 0: any free port
        bool greet = true;     // false: accept but never answer (a host that hangs)
        // Called on the host's thread for every event: "ACCEPTED <id>",
        // "LINE <id> <text>", "CLOSED <id>".
        std::function<void(const std::string&)> on_event;
    };
    struct Line {
        uint32_t connection;
        std::string text;
    };

    explicit StandInHost(Options options);
    StandInHost() : StandInHost(Options{}) {}
    ~StandInHost();
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    bool listening() const { return m_listener >= 0; }
    uint16_t port() const { return m_port; }

    // Ends connection `id` (from 1): with a cause the host first tells the
    // library why. False when there is no such open connection.
    bool drop(uint32_t id, std::optional<int32_t> cause = std::nullopt);
    // Open connections' ids.
    std::vector<uint32_t> open_connections() const;
    uint32_t accepted() const;
    std::vector<Line> lines() const;

    // Waits until the condition holds; the limit is a safety net only.
    bool wait_for_accepted(uint32_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    bool wait_for_line(const std::string& text, uint32_t count = 1,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    bool wait_for_closed(uint32_t id, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    static constexpr size_t kMaxLine = 128;

private:
    struct Connection {
        int fd = -1;
        std::string pending;
    };

    void run();
    void accept_one();
    void read_from(uint32_t id);
    void close_locked(uint32_t id);
    void emit(const std::string& event);
    uint32_t count_lines_locked(const std::string& text) const;

    Options m_options;
    int m_listener = -1;
    uint16_t m_port = 0;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<uint32_t, Connection> m_connections;
    std::vector<uint32_t> m_closed;
    std::vector<Line> m_lines;
    uint32_t m_accepted = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace vorix_standin
