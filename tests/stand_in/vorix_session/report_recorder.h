// Test helper: registers every callback of the session library and keeps
// what arrived, on which thread, in order. A test can wait for a condition
// over the reports and hook code into a callback (to call back into the
// library from there).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorix_client.h"

namespace vorix_test {

enum class ReportKind { State, Kmp, Topology, Keyboard, Cursor, Performance };

struct Report {
    explicit Report(ReportKind k) : kind(k) {}
    ReportKind kind;
    int32_t first = 0;   // state, KMP mode, cursor event, performance status
    int32_t second = 0;  // cause, cursor word (visible), lock bits
    std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> displays;
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA keyboard{};
    sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA location{};
    std::vector<uint8_t> cursor_data;
    std::thread::id thread;
};

class ReportRecorder {
public:
    using Hook = std::function<void(const Report&)>;

    // Registers every callback with this recorder as context.
    void register_all();
    // Runs inside the callback, after the report is recorded.
    void set_hook(Hook hook);

    std::vector<Report> reports() const;
    std::vector<Report> of_kind(ReportKind kind) const;
    std::vector<int32_t> states() const;
    // Waits until the predicate holds; true once it does.
    bool wait_until(const std::function<bool(const std::vector<Report>&)>& done) const;
    bool wait_for_count(ReportKind kind, size_t count) const;
    bool wait_for_state(int32_t state, size_t occurrence = 1) const;

private:
    static void on_state(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause, void* context);
    static void on_kmp(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode, void* context);
    static void on_topology(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, void* context);
    static void on_keyboard(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context);
    static void on_cursor(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data,
                          void* context);
    static void on_performance(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state, void* context);
    void add(Report report);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Report> m_reports;
    Hook m_hook;
};

}  // namespace vorix_test
