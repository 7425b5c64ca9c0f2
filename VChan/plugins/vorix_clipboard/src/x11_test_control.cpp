// The X11 test build's own calls (halv_clpbd_x11_test.h).
#include "halv_clpbd_x11_test.h"
#include "clipboard_instance.h"
#include "x11_limits.h"

// A wait already under way keeps the deadline it began with; the next one uses these.
extern "C" void halv_clpbd_test_set_x11_limits(uint32_t answer_ms, uint32_t stall_ms, uint32_t incr_threshold) {
    g_halv_x11_limits.answer_ms = answer_ms;
    g_halv_x11_limits.stall_ms = stall_ms;
    g_halv_x11_limits.incr_threshold = incr_threshold;
}

// Applies from the next fetch, as a running one computed its deadline at the start.
extern "C" void halv_clpbd_test_set_x11_transfer_limit(uint32_t transfer_ms) {
    g_halv_x11_limits.transfer_ms = transfer_ms;
}

extern "C" void halv_clpbd_test_set_body_limit(uint32_t bytes) { g_halv_clipboard_decompressed_limit = bytes; }
