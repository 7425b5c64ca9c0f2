// The local clipboard as the channel core sees it. Each build links one body:
// a memory clipboard for the test build, the X11 CLIPBOARD selection in
// production.
#pragma once

#include <cstdint>

struct halv_clipboard_instance;

// Counts (and, with a list, lists up to max_count of) the formats to send.
void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count);
// Fills the instance's format buffer with one format; false when it cannot.
bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id);
// Puts the format buffer on the clipboard under its format id, counting the
// change in the self-change counter before it becomes visible.
bool AddToClipboard(halv_clipboard_instance *instance);
void ClearClipboard(halv_clipboard_instance *instance);
// Blocks until the clipboard changes; the number of changes seen, or 0 when
// there is nothing to watch or watching was stopped.
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance);
// Called at init before the listener starts, and at exit to end its wait.
void StartWatchingClipboard(halv_clipboard_instance *instance);
void StopWatchingClipboard(halv_clipboard_instance *instance);
// Called at exit once every thread of the half has ended.
void ReleaseClipboard(halv_clipboard_instance *instance);
