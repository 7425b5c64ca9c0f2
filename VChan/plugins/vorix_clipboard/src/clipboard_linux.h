// The X11 CLIPBOARD selection as the channel's local clipboard: the
// functions of platform_clipboard.h, which the Linux dispatcher calls for a
// half that has no desktop clipboard offered, and the body's own steps: one
// copy function per format on the transmit thread, one setter per format on
// the receive thread, both under the buffer mutex.
#pragma once

#include <cstdint>

#include "clipboard_protocol.h"
#include "vorix_os.h"

struct halv_clipboard_instance;

namespace halv_x11_body {

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count);
bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id);
bool AddToClipboard(halv_clipboard_instance *instance);
void ClearClipboard(halv_clipboard_instance *instance);
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance);
vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance);
void StopWatchingClipboard(halv_clipboard_instance *instance);
void ReleaseClipboard(halv_clipboard_instance *instance);

bool CopyClipboardText(halv_clipboard_instance *instance);
bool CopyClipboardRtf(halv_clipboard_instance *instance);
bool CopyClipboardImage(halv_clipboard_instance *instance);

bool SetClipboardText(halv_clipboard_instance *instance);
bool SetClipboardRtf(halv_clipboard_instance *instance);
bool SetClipboardImage(halv_clipboard_instance *instance);

}  // namespace halv_x11_body
