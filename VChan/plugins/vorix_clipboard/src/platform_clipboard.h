// The local clipboard as the channel core sees it. Each build links one body:
// a memory clipboard for the test builds, the X11 CLIPBOARD selection in the
// Linux production build, the Win32 clipboard in the Windows one.
#pragma once

#include <cstdint>

#include "clipboard_protocol.h"
#include "vorix_os.h"

struct halv_clipboard_instance;

// Counts (and, with a list, lists up to max_count of) the formats to send.
void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count);
// Fills the instance's format buffer with one format; false when it cannot.
bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id);
// Puts the format buffer on the clipboard under its format id (and its format
// name, where the platform has registered names). The memory and X11 bodies
// count the change in the self-change counter before it becomes visible; on
// Windows the receive step counts it.
bool AddToClipboard(halv_clipboard_instance *instance);
void ClearClipboard(halv_clipboard_instance *instance);
// Blocks until the clipboard changes; the number of changes seen, or 0 when
// there is nothing to watch or watching was stopped.
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance);
// Called by init on the thread that called the host's init function, after
// the receive and transmit threads have started. Returns the entry of the
// half's third thread, or null when the half needs none (on Windows a window
// of the calling thread hears of changes instead).
vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance);
// Called at exit before the third thread is waited for, to end its wait.
void StopWatchingClipboard(halv_clipboard_instance *instance);
// Called at exit once every thread of the half has ended.
void ReleaseClipboard(halv_clipboard_instance *instance);

// Whether an update sends each format's object attribute before its data
// (Windows peers learn registered format names from it).
bool ClipboardSendsObjectAttributes();
// A received Clear, and a received add-format message (clip data or object
// attribute), in the open state; false when the message could not be handled.
bool ReceiveClearClipboard(halv_clipboard_instance *instance);
bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size);
