// The Wayland clipboard through the compositor's data-control protocol
// (zwlr_data_control_manager_v1: sway and other wlroots desktops, KDE), for
// a process without a window: on Wayland only a focused window's data device
// may otherwise read or set the clipboard. The functions are those of
// platform_clipboard.h; the Linux dispatcher chooses this body for a half
// that finds no clipboard offered by its process, on a Wayland desktop whose
// compositor advertises the protocol.
#pragma once

#include <cstdint>
#include <string>

#include "clipboard_protocol.h"
#include "vorix_os.h"

struct halv_clipboard_instance;

namespace halv_data_control_body {

// Connects to the compositor WAYLAND_DISPLAY names and starts the body's own
// thread, which runs the Wayland connection; the listener's entry, or null
// with `why` saying what was missing (then nothing is left open).
vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance, std::string *why);

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count);
bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id);
bool AddToClipboard(halv_clipboard_instance *instance);
void ClearClipboard(halv_clipboard_instance *instance);
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance);
void StopWatchingClipboard(halv_clipboard_instance *instance);
void ReleaseClipboard(halv_clipboard_instance *instance);

}  // namespace halv_data_control_body
