// The Win32 clipboard as the plug-in reaches it: a hidden window that owns
// every open of the clipboard and, on the client half, sits in the clipboard
// viewer chain; the checks and format choices before sending; and the
// receive steps, which keep the last object attribute for the clip data
// behind it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "clipboard_protocol.h"

struct halv_clipboard_instance;

// The most recent object attribute received. One per process: the monitor
// link of a host's server half reads it into its pipe records as well.
struct halv_clipboard_kept_attribute {
    uint32_t count = 0;
    uint32_t index = 0;
    uint32_t format_id = 0;
    // Always terminated within its 128 units.
    char16_t name[HALV_CLIPBOARD_FORMAT_NAME_UNITS] = {};
};
extern halv_clipboard_kept_attribute g_halv_clipboard_kept_attribute;

// Stores an attribute body in the kept attribute. A body shorter than the
// 268-byte record is refused (false) and the kept attribute stays as it was.
bool halv_clipboard_keep_attribute(const unsigned char *body, uint32_t size);

// The pause between two attempts to open the clipboard, and its period.
// Tests replace both so that they need neither wait nor guess.
using halv_clipboard_pause_fn = void (*)(void *context, uint32_t period_ms);
struct halv_clipboard_open_retry {
    std::atomic<uint32_t> period_ms{100};
    std::atomic<halv_clipboard_pause_fn> pause{nullptr};  // null: Sleep
    std::atomic<void *> context{nullptr};
};
extern halv_clipboard_open_retry g_halv_clipboard_open_retry;
constexpr unsigned kHalvClipboardOpenAttempts = 11;

HWND create_clipboard_listener_window(halv_clipboard_instance *instance);
LRESULT CALLBACK clipboard_listener_wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
bool OpenClipboardWithRetry(halv_clipboard_instance *instance);
// True when the clipboard may be sent: no file object, and not more than the
// channel's limit in total.
bool CheckClipboardObjects(halv_clipboard_instance *instance);
bool IsExcludedClipboardFormatName(const wchar_t *name);
