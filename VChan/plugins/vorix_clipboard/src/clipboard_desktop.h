// The clipboard a hosting process offers (halv_desktop_clipboard.h) as the
// channel's local clipboard: on a Wayland desktop, the client's session
// window's own. The functions are those of platform_clipboard.h; the Linux
// dispatcher chooses this body or the X11 one for a half when it starts.
#pragma once

#include <cstdint>

#include "clipboard_protocol.h"
#include "halv_desktop_clipboard.h"
#include "vorix_os.h"

struct halv_clipboard_instance;

namespace halv_desktop_body {

// The table the process offers, or null.
const sHALV_DESKTOP_CLIPBOARD *offered_clipboard();

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count);
bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id);
bool AddToClipboard(halv_clipboard_instance *instance);
void ClearClipboard(halv_clipboard_instance *instance);
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance);
vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance, const sHALV_DESKTOP_CLIPBOARD *table);
void StopWatchingClipboard(halv_clipboard_instance *instance);
void ReleaseClipboard(halv_clipboard_instance *instance);

}  // namespace halv_desktop_body
