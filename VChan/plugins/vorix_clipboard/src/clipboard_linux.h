// The desktop clipboard body's own steps: one copy function per format on
// the transmit thread, one setter per format on the receive thread, both
// under the buffer mutex.
#pragma once

struct halv_clipboard_instance;

bool CopyClipboardText(halv_clipboard_instance *instance);
bool CopyClipboardRtf(halv_clipboard_instance *instance);
bool CopyClipboardImage(halv_clipboard_instance *instance);

bool SetClipboardText(halv_clipboard_instance *instance);
bool SetClipboardRtf(halv_clipboard_instance *instance);
bool SetClipboardImage(halv_clipboard_instance *instance);
