// The server half on a Windows host does not use the clipboard of the
// agent's own session: it reaches the user's clipboard through a monitor
// program over a named pipe. Each library links one body of these calls:
// monitor_link_win.cpp, or monitor_link_none.cpp where every half uses its
// local clipboard.
#pragma once

#include <cstdint>

#include "clipboard_protocol.h"

struct halv_clipboard_instance;

// True when this half's clipboard is the monitor's rather than a local one.
bool halvvchan_clipboard_monitor_serves(const halv_clipboard_instance *instance);
// Server init: the administrator's redirect direction.
void halvvchan_clipboard_read_direction_policy(halv_clipboard_instance *instance);
// The half's third thread, in place of the local clipboard's listener.
bool halvvchan_clipboard_monitor_start_thread(halv_clipboard_instance *instance);
// Exit, after alive was cleared: the thread ends by itself, saying goodbye
// to the monitor, unless it hangs.
void halvvchan_clipboard_monitor_stop_thread(halv_clipboard_instance *instance);
// The receive side's Clear and operation-1 messages, for the monitor.
bool halvvchan_clipboard_monitor_forward_clear(halv_clipboard_instance *instance);
bool halvvchan_clipboard_monitor_forward_format(halv_clipboard_instance *instance,
                                                const sHALV_CLPBD_PACKET_HEADER &header, const unsigned char *body,
                                                uint32_t size);
