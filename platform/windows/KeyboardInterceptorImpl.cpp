/*
 * Captures keys through a low-level hook and lets the listener decide, key by key, whether the
 * local system sees them too. Windows calls the static procedure, which reaches the object through
 * a shared static pointer; the object works out a scan code, passes it to processEvent and returns
 * the verdict. Lock keys are the exception, since the system gets them whatever the listener says.
 * Repeat settings changed during a session are put back by deactivation and by destruction.
 */
#include "platform/windows/KeyboardInterceptorImpl.h"

#include <algorithm>

#include "platform/windows/keyboard_input_win.h"
#include "platform/windows/keyboard_repeat_win.h"
#include "platform/windows/keyboard_scan_codes_win.h"
#include "session_base/log/ClientLog.h"

namespace {

constexpr unsigned kNumLockScanCode = 0x45;
constexpr unsigned kCapsLockScanCode = 0x3A;
constexpr unsigned kScrollLockScanCode = 0x46;
constexpr int kLongestDelayMs = 1000;

void log_detail(const char* text)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s", text);
}

// Windows sends the WM_SYS variants while Alt is held; here they count as ordinary presses and
// releases.
bool is_key_down(WPARAM message)
{
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool is_key_up(WPARAM message)
{
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}

// The lock-key line, or null for any other key.
const char* lock_key_line(unsigned scan_code)
{
    switch (scan_code) {
    case kNumLockScanCode:
        return "NumLock key %s detected.";
    case kCapsLockScanCode:
        return "CapsLock key %s detected.";
    case kScrollLockScanCode:
        return "ScrollLock key %s detected.";
    default:
        return nullptr;
    }
}

} // namespace

KeyboardInterceptorImpl* KeyboardInterceptorImpl::s_hookTarget = nullptr;

KeyboardInterceptorImpl::KeyboardInterceptorImpl()
{
    // The object built last receives the hooked keys.
    s_hookTarget = this;
}

KeyboardInterceptorImpl::~KeyboardInterceptorImpl()
{
    // After deactivate() this changes nothing, because restoring also forgets the saved values.
    loadSystemRepeatRateAndDelay();
    log_detail("KeyboardInterceptorImpl::deactivate()");
    if (m_hook != nullptr)
        UnhookWindowsHookEx(m_hook);
    m_hook = nullptr;
    // A newer object may have taken over the pointer, and its keys must keep arriving.
    if (s_hookTarget == this)
        s_hookTarget = nullptr;
}

bool KeyboardInterceptorImpl::activate()
{
    log_detail("KeyboardInterceptorImpl::activate()");
    // A second hook would overwrite the handle of the first, which could then no longer be
    // removed.
    if (m_hook != nullptr) {
        log_detail("Already active");
        return true;
    }
    // Thread 0 hooks the whole desktop. Windows runs the procedure on the thread that made this
    // call, so that thread must keep pumping messages.
    m_hook = SetWindowsHookExW(WH_KEYBOARD_LL, lowLevelKeyboardProc, GetModuleHandleW(L"user32.dll"), 0);
    return m_hook != nullptr;
}

bool KeyboardInterceptorImpl::deactivate()
{
    log_detail("KeyboardInterceptorImpl::deactivate()");
    const bool removed = UnhookWindowsHookEx(m_hook) != FALSE;
    m_hook = nullptr;
    loadSystemRepeatRateAndDelay();
    return removed;
}

bool KeyboardInterceptorImpl::isActive() const
{
    return m_hook != nullptr;
}

void KeyboardInterceptorImpl::setRepeatRateAndDelay(int rate, int delay)
{
    // A delay of 600 ms gives index (600 - 250) / 250 = 1; 0 gives -1, which apply() raises to 0.
    const int delay_index = repeat_delay_to_keyboard_delay(std::clamp(delay, 0, kLongestDelayMs));
    m_repeat.apply(repeat_rate_to_keyboard_speed(rate), delay_index);
}

void KeyboardInterceptorImpl::loadSystemRepeatRateAndDelay()
{
    m_repeat.restore();
}

bool KeyboardInterceptorImpl::handleLowLevelKeyEvent(const KBDLLHOOKSTRUCT& event, WPARAM message)
{
    const int mapped = map_vk_to_scancode(event.vkCode, event.flags);
    // The main Enter key maps to -1 and keeps the system's code, while the keypad's becomes 0x11C.
    const unsigned scan_code = mapped == -1 ? event.scanCode : unsigned(mapped);
    const char* lock_line = lock_key_line(scan_code);
    if (lock_line != nullptr)
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, lock_line, is_key_down(message) ? "DOWN" : "UP");
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "key event extra info %x", unsigned(event.dwExtraInfo));

    bool processed = false;
    // The client's own lock-key presses only bring the local lights into the
    // host's state: the host must not see them again.
    if (event.dwExtraInfo != kClientKeyMarker) {
        if (is_key_down(message))
            processed = processEvent(KeyPress, scan_code);
        else if (is_key_up(message))
            processed = processEvent(KeyRelease, scan_code);
    }
    // The local lock state has to follow the key, so lock keys are never
    // taken away from the system.
    if (lock_line != nullptr) {
        // The client's own marked presses skip processEvent, so they are logged here as well.
        if (!processed)
            log_detail("Event was not processed.");
        return false;
    }
    return processed;
}

LRESULT CALLBACK KeyboardInterceptorImpl::lowLevelKeyboardProc(int code, WPARAM message, LPARAM event)
{
    // A negative code must be passed on unhandled; returning 1 is what keeps a key from the
    // system.
    if (code >= 0 && s_hookTarget != nullptr
        && s_hookTarget->handleLowLevelKeyEvent(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(event), message))
        return 1;
    return CallNextHookEx(nullptr, code, message, event);
}
