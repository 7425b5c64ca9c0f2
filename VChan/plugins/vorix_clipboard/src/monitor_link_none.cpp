// Builds without a clipboard monitor: both halves use their local clipboard.
#include "monitor_link.h"

// Always false, so neither half is told to use a monitor. The calls below do nothing, and those
// with a result report false as well: no thread was started and nothing was forwarded.
bool halvvchan_clipboard_monitor_serves(const halv_clipboard_instance *) { return false; }

void halvvchan_clipboard_read_direction_policy(halv_clipboard_instance *) {}

bool halvvchan_clipboard_monitor_start_thread(halv_clipboard_instance *) { return false; }

void halvvchan_clipboard_monitor_stop_thread(halv_clipboard_instance *) {}

bool halvvchan_clipboard_monitor_forward_clear(halv_clipboard_instance *) { return false; }

bool halvvchan_clipboard_monitor_forward_format(halv_clipboard_instance *, const sHALV_CLPBD_PACKET_HEADER &,
                                                const unsigned char *, uint32_t) {
    return false;
}
