// Keyboard capture on Windows for the session windows: a low-level hook takes
// every key away from the local system and hands it to the listener as a
// set-1 scan code. While a session runs, the host's key repeat replaces the
// user's local repeat settings.
#pragma once

#include <windows.h>

#include "in_session/keyboard/KeyboardInterceptorV2.h"
#include "platform/windows/SystemKeyboardRepeat.h"

class KeyboardInterceptorImpl : public KeyboardInterceptorV2 {
public:
    KeyboardInterceptorImpl();
    ~KeyboardInterceptorImpl() override;

    bool activate() override;
    bool deactivate() override;
    bool isActive() const override;
    // Both in milliseconds: the period between repeats and the delay before
    // the first.
    void setRepeatRateAndDelay(int rate, int delay) override;
    void loadSystemRepeatRateAndDelay() override;

    // True when the key goes to the remote desktop alone, false when the
    // local system is to see it too.
    bool handleLowLevelKeyEvent(const KBDLLHOOKSTRUCT& event, WPARAM message);
    static LRESULT CALLBACK lowLevelKeyboardProc(int code, WPARAM message, LPARAM event);

private:
    HHOOK m_hook = nullptr;
    SystemKeyboardRepeat m_repeat;

    // The hook procedure has no context argument: it finds the capture here.
    static KeyboardInterceptorImpl* s_hookTarget;
};
