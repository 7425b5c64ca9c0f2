/*
 * Drives the session library through one test: start it against an in-process host, connect, wait
 * for its reports, and shut it down. SetUp resets the library, applies short timings, and starts
 * the host before it initializes the library and registers the recorder. Refresh callbacks land in
 * a DisplaySink, which counts them and wakes waiting tests. TearDown ends the library first, while
 * the host, recorder and sinks still exist.
 */
#include "tests/stand_in/vorix_session/session_fixture.h"

#include <algorithm>
#include <chrono>

namespace vorix_test {

void DisplaySink::refreshed(int index, int x, int y, int w, int h, void* context) {
    auto* sink = static_cast<DisplaySink*>(context);
    // The flag latches: one rectangle outside the buffer marks the sink for good. At width 320,
    // x=300 with w=20 passes and w=21 does not.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > sink->width || y + h > sink->height) sink->bad_rectangle = true;
    sink->last_index = index;
    {
        // The count is atomic, yet it changes under the mutex so that a waiter cannot miss the
        // notification between testing its predicate and going to sleep.
        std::lock_guard<std::mutex> lock(sink->mutex);
        ++sink->refresh_count;
    }
    sink->changed.notify_all();
}

bool DisplaySink::all_equal(uint32_t value) const {
    return std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p == value; });
}

bool DisplaySink::wait_for_refreshes(uint32_t count) const {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts from the sink's construction, so earlier refreshes count too; gives false if 20
    // seconds pass first.
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return refresh_count.load() >= count; });
}

void SessionTest::SetUp() {
    Vorix_Exit();
    ASSERT_EQ(0, Vorix_Test_Reset());
    sVORIX_TEST_TIMINGS fast{};
    fast.frame_interval_ms = 2;
    fast.connect_timeout_ms = 10000;
    fast.reconnect_interval_ms = 5;
    fast.reconnect_attempts = 3;
    fast.performance_period_ms = 0;
    ASSERT_EQ(0, Vorix_Test_SetTimings(&fast));
    host = std::make_unique<vorix_standin::StandInHost>();
    ASSERT_TRUE(host->listening());
    sHALV_VORIX_CLIENT_DISPLAY_INIT display{static_cast<uint32_t>(local_layout.size()), local_layout.data(), 0};
    sHALV_VORIX_CLIENT_INIT_DATA init{"", nullptr, &display};
    ASSERT_EQ(0, Vorix_Initialize(&init));
    recorder.register_all();
}

void SessionTest::TearDown() {
    Vorix_Exit();
    Vorix_Test_Reset();
    host.reset();
}

sHALV_VORIX_CLIENT_TARGET SessionTest::target_for(uint16_t port, const char* ip) {
    sHALV_VORIX_CLIENT_TARGET target{};
    std::snprintf(target.ip_address, sizeof target.ip_address, "%s", ip);
    std::snprintf(target.hostname, sizeof target.hostname, "desktop.example");
    std::snprintf(target.port, sizeof target.port, "%u", port);
    std::snprintf(target.session_id, sizeof target.session_id, "session-42");
    std::snprintf(target.connect_tag, sizeof target.connect_tag, "TAGSECRET0123456789");
    return target;
}

int SessionTest::connect(const sHALV_VORIX_CLIENT_TARGET& target) {
    return Vorix_Connect(&target, &no_alternates, &no_ticket, true);
}

void SessionTest::connect_to_host() {
    ASSERT_EQ(0, connect(target_for(host->port())));
    ASSERT_TRUE(recorder.wait_for_state(1));
}

void SessionTest::barrier() {
    // KMP reports travel the same ordered path as every other report.
    const size_t before = recorder.of_kind(ReportKind::Kmp).size();
    ASSERT_EQ(0, Vorix_Test_ScriptKmpActive(eHALV_VORIX_CLIENT_KMP_DEACTIVATED));
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Kmp, before + 1));
    ++m_barriers;
}

DisplaySink& SessionTest::make_sink(int width, int height) {
    // Each sink has its own allocation, so references handed out earlier stay valid when the
    // vector grows.
    m_sinks.push_back(std::make_unique<DisplaySink>(width, height));
    return *m_sinks.back();
}

std::string SessionTest::library_log() const {
    const int length = Vorix_Test_LogText(nullptr, 0);
    // One extra byte leaves room for the terminator, and the resize below drops it: length 5 gives
    // a buffer of 6, then 5 characters.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    Vorix_Test_LogText(&text[0], static_cast<uint32_t>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace vorix_test
