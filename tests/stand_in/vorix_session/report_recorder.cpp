/*
 * Turns the session library's callbacks into one list of reports that tests can read and wait on.
 * Each static callback copies its arguments into a Report, finds the recorder through the context
 * pointer and passes the report to add, which stores it and wakes the waiting tests. The list and
 * the hook are guarded by one mutex, and readers get copies. Registration hands out the recorder's
 * own address, so it must stay alive and in place while the library can still call back.
 */
#include "tests/stand_in/vorix_session/report_recorder.h"
#include "tests/fixtures/patience.h"

namespace vorix_test {

void ReportRecorder::register_all() {
    Vorix_Register_Connection_CallbackV2(&ReportRecorder::on_state, this);
    Vorix_Register_KMP_Active_Callback(&ReportRecorder::on_kmp, this);
    Vorix_Register_Topology_Change_Callback(&ReportRecorder::on_topology, this);
    Vorix_Register_Keyboard_State_Callback(&ReportRecorder::on_keyboard, this);
    Vorix_Register_Cursor_Callback(&ReportRecorder::on_cursor, this);
    Vorix_Performance_RegisterCallback(&ReportRecorder::on_performance, this);
}

void ReportRecorder::set_hook(Hook hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

void ReportRecorder::add(Report report) {
    // The callbacks run add directly, so this is the thread on which the library delivered the
    // report.
    report.thread = std::this_thread::get_id();
    // The hook is copied under the lock and run after it is released. It can therefore call
    // reports() or set_hook without locking the same mutex twice, but a hook that was just
    // replaced may still run once more.
    Hook hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
        hook = m_hook;
    }
    // Waiters are woken before the hook runs, so a test may continue while the hook is still busy.
    m_changed.notify_all();
    if (hook) hook(report);
}

void ReportRecorder::on_state(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause, void* context) {
    Report r(ReportKind::State);
    r.first = state;
    r.second = cause;
    static_cast<ReportRecorder*>(context)->add(r);
}

void ReportRecorder::on_kmp(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode, void* context) {
    Report r(ReportKind::Kmp);
    r.first = mode;
    static_cast<ReportRecorder*>(context)->add(r);
}

void ReportRecorder::on_topology(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, void* context) {
    Report r(ReportKind::Topology);
    r.displays.assign(displays, displays + count);
    static_cast<ReportRecorder*>(context)->add(r);
}

void ReportRecorder::on_keyboard(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context) {
    Report r(ReportKind::Keyboard);
    r.keyboard = *state;
    r.second = state->lock_state;
    static_cast<ReportRecorder*>(context)->add(r);
}

void ReportRecorder::on_cursor(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data,
                               void* context) {
    Report r(ReportKind::Cursor);
    r.first = event;
    // The event tells which member of the union is valid, so each one is read only for its own
    // event. The shape's bytes are copied, and a missing shape or missing data leaves cursor_data
    // empty.
    if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE && data.shape && data.shape->data)
        r.cursor_data.assign(data.shape->data, data.shape->data + data.shape->length);
    if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY) r.second = static_cast<int32_t>(data.visible);
    if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION && data.location) r.location = *data.location;
    static_cast<ReportRecorder*>(context)->add(r);
}

void ReportRecorder::on_performance(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state, void* context) {
    Report r(ReportKind::Performance);
    r.first = state->status;
    r.second = static_cast<int32_t>(state->size);
    static_cast<ReportRecorder*>(context)->add(r);
}

std::vector<Report> ReportRecorder::reports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports;
}

// Filters a copy of the list, so the lock is not held meanwhile and reports keep their order of
// arrival.
std::vector<Report> ReportRecorder::of_kind(ReportKind kind) const {
    std::vector<Report> out;
    for (const auto& r : reports())
        if (r.kind == kind) out.push_back(r);
    return out;
}

std::vector<int32_t> ReportRecorder::states() const {
    std::vector<int32_t> out;
    for (const auto& r : of_kind(ReportKind::State)) out.push_back(r.first);
    return out;
}

// The condition runs with the mutex held. It must look only at the list it is given, because
// calling reports() or states() from it would lock the same mutex again.
bool ReportRecorder::wait_until(const std::function<bool(const std::vector<Report>&)>& done) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    halv_test::wait_patiently(m_changed, lock, [&] { return done(m_reports); }, "the session library's reports");
    return true;
}

// Counts from the start of the recording and not from this call, so reports that are already there
// can satisfy it at once.
bool ReportRecorder::wait_for_count(ReportKind kind, size_t count) const {
    return wait_until([&](const std::vector<Report>& all) {
        size_t n = 0;
        for (const auto& r : all)
            if (r.kind == kind) ++n;
        return n >= count;
    });
}

// Waits for the given occurrence of a state. With states 1, 0, 1 recorded, occurrence 2 of state 1
// is met by the third report.
bool ReportRecorder::wait_for_state(int32_t state, size_t occurrence) const {
    return wait_until([&](const std::vector<Report>& all) {
        size_t n = 0;
        for (const auto& r : all)
            if (r.kind == ReportKind::State && r.first == state) ++n;
        return n >= occurrence;
    });
}

}  // namespace vorix_test
