// Keyboard capture on Windows for the older session windows: a low-level hook
// hands every key but the lock keys to the listener as a set-1 scan code, and
// the host's key repeat replaces the user's while a session runs. One per
// process, made on first use and never freed.
#pragma once

#include <windows.h>

#include "in_session/keyboard/keyboard_interceptor.h"
#include "platform/windows/SystemKeyboardRepeat.h"

class KeyboardInterceptorWindows : public KeyboardInterceptor {
public:
    static KeyboardInterceptorWindows* getInstance();

    bool activate(IKeyboardInterceptListener* listener) override;
    bool deactivate() override;
    // Both in milliseconds; values above 0xFFFE are ignored.
    void setRepeatRateAndDelay(int rate, int delay) override;
    ~KeyboardInterceptorWindows() override;

    // The scan code of a virtual key from 13 to 165 whose system scan code is
    // ambiguous, or -1 to keep the system's.
    static int map_vkCode_to_scanCode(unsigned virtual_key, unsigned flags);

    // True when the key goes to the listener alone.
    bool handleLowLevelKeyEvent(const KBDLLHOOKSTRUCT& event, WPARAM message);
    static LRESULT CALLBACK lowLevelKeyboardProc(int code, WPARAM message, LPARAM event);

private:
    KeyboardInterceptorWindows() = default;

    HHOOK m_hook = nullptr;
    SystemKeyboardRepeat m_repeat;
};
