// The production body until a desktop clipboard body exists: nothing to
// send, nothing can be set, and nothing to watch.
#include "platform_clipboard.h"

void SupportedFormatsOnClipboard(halv_clipboard_instance *, uint32_t *, uint32_t, uint32_t *count) {
    if (count != nullptr) *count = 0;
}

bool CopyClipboardFormat(halv_clipboard_instance *, uint32_t) { return false; }

bool AddToClipboard(halv_clipboard_instance *) { return false; }

void ClearClipboard(halv_clipboard_instance *) {}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *) { return 0; }

void StartWatchingClipboard(halv_clipboard_instance *) {}

void StopWatchingClipboard(halv_clipboard_instance *) {}
