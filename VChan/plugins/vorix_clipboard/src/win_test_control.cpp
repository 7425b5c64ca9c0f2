// The Windows test build's own calls (halv_clpbd_win_test.h, and the exit
// wait of halv_clpbd_test.h).
#include "clipboard_instance.h"
#include "clipboard_win.h"
#include "halv_clpbd_test.h"
#include "halv_clpbd_win_test.h"

extern "C" void halv_clpbd_test_set_open_retry(uint32_t period_ms, halv_clpbd_test_pause_fn pause, void *context) {
    g_halv_clipboard_open_retry.context = context;
    g_halv_clipboard_open_retry.period_ms = period_ms;
    g_halv_clipboard_open_retry.pause = pause;
}

extern "C" void halv_clpbd_test_set_exit_wait(uint32_t ms) { g_halv_clipboard_exit_wait_ms = ms; }
