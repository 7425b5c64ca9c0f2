// Common set-up of the session library tests: a fresh library per test with
// fast timings, a recorder of its reports, an in-process stand-in host, and
// display buffers that count their refreshes.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "stand_in/vorix_session/host/standin_host.h"
#include "tests/stand_in/vorix_session/report_recorder.h"
#include "vorix_client.h"
#include "vorix_client_test_control.h"

namespace vorix_test {

constexpr uint32_t kCanary = 0xdeadbeef;

// A decode buffer as a client holds it.
struct DisplaySink {
    DisplaySink(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}

    static void refreshed(int index, int x, int y, int w, int h, void* context);
    void fill(uint32_t value) { std::fill(pixels.begin(), pixels.end(), value); }
    bool all_equal(uint32_t value) const;
    uint32_t refreshes() const { return refresh_count.load(); }
    // Waits for at least `count` refreshes in total; the limit is a safety net.
    bool wait_for_refreshes(uint32_t count) const;

    int width, height;
    std::vector<uint32_t> pixels;
    std::atomic<uint32_t> refresh_count{0};
    std::atomic<int> last_index{-1};
    std::atomic<bool> bad_rectangle{false};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static sHALV_VORIX_CLIENT_TARGET target_for(uint16_t port, const char* ip = "127.0.0.1");
    // Connects to the fixture's host and waits for state 1.
    void connect_to_host();
    int connect(const sHALV_VORIX_CLIENT_TARGET& target);
    // A later report on the same ordered path: once it arrives, every report
    // posted before it has arrived too.
    void barrier();
    std::string library_log() const;
    // A buffer that lives until the library has ended, after TearDown.
    DisplaySink& make_sink(int width, int height);

    ReportRecorder recorder;
    std::unique_ptr<vorix_standin::StandInHost> host;
    std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> local_layout{{0, 0, 320, 200, 0}};
    sHALV_VORIX_CLIENT_ALT_TARGETS no_alternates{};
    sHALV_VORIX_CLIENT_GATEWAY_TICKET no_ticket{};

private:
    uint32_t m_barriers = 0;
    std::vector<std::unique_ptr<DisplaySink>> m_sinks;
};

// Ends the library when a test's scope ends, before the locals that its
// callbacks use are gone.
struct ExitAtScopeEnd {
    ~ExitAtScopeEnd() { Vorix_Exit(); }
};

}  // namespace vorix_test
