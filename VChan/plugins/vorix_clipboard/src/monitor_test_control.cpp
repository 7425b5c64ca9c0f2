// The monitor test build's own calls (halv_clpbd_monitor_test.h).
#include "clipboard_instance.h"
#include "halv_clpbd_monitor_test.h"
#include "monitor_link_win.h"
#include "pipe_security_win.h"

namespace {

std::atomic<uint32_t> g_fake_result{0};
std::atomic<uint32_t> g_start_calls{0};

// Logs as the real start does, so that a test waiting on the log sees each try.
uint32_t fake_start(halv_clipboard_instance *instance, const wchar_t *) {
    ++g_start_calls;
    const uint32_t result = g_fake_result.load();
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "start_clipboard_monitor gave [%u] in place of a start",
                            result);
    return result;
}

}  // namespace

extern "C" {

void halv_clpbd_test_set_monitor_periods(uint32_t retry_ms, uint32_t poll_ms, uint32_t exit_wait_ms) {
    g_halv_clipboard_monitor_retry_ms = retry_ms;
    g_halv_clipboard_monitor_poll_ms = poll_ms;
    g_halv_clipboard_monitor_exit_wait_ms = exit_wait_ms;
}

void halv_clpbd_test_fake_monitor_start(uint32_t result) {
    g_fake_result = result;
    g_start_calls = 0;
    g_halv_clipboard_monitor_starter = fake_start;
}

void halv_clpbd_test_real_monitor_start(void) {
    g_start_calls = 0;
    g_halv_clipboard_monitor_starter = start_clipboard_monitor;
}

uint32_t halv_clpbd_test_monitor_start_calls(void) { return g_start_calls.load(); }

void halv_clpbd_test_set_pipe_account(const char *sid) { set_pipe_account_override(sid); }

}  // extern "C"
