/*
 * Runs one process-wide keyboard hook and reports each key other than the lock keys to the
 * listener, whose answer decides whether the system still gets it. The hook procedure fetches the
 * single instance, which corrects ambiguous scan codes and picks the event kind from the window
 * message. Deactivation removes the hook, then puts back the repeat settings.
 */
#include "platform/windows/KeyboardInterceptorWindows.h"

#include "platform/windows/keyboard_repeat_win.h"
#include "platform/windows/keyboard_scan_codes_win.h"

namespace {

constexpr unsigned kFirstMappedKey = 13;   // Enter
constexpr unsigned kLastMappedKey = 165;   // right Alt
constexpr int kLargestRepeatValue = 0xFFFE;

// The lock keys pass untouched, so that the local lock state follows them.
bool is_lock_key(unsigned virtual_key)
{
    return virtual_key == VK_CAPITAL || virtual_key == VK_NUMLOCK || virtual_key == VK_SCROLL;
}

// Within the mapped range these keep the system's scan code here.
bool keeps_system_code(unsigned virtual_key)
{
    // Right Ctrl and right Alt are left out on purpose of the list, so they map to 0x11D and
    // 0x138.
    return is_lock_key(virtual_key) || virtual_key == VK_LSHIFT || virtual_key == VK_RSHIFT
        || virtual_key == VK_LCONTROL || virtual_key == VK_LMENU;
}

} // namespace

KeyboardInterceptor* KeyboardInterceptor::getInstance()
{
    return KeyboardInterceptorWindows::getInstance();
}

KeyboardInterceptorWindows* KeyboardInterceptorWindows::getInstance()
{
    // As the object is never freed, its destructor does not run at exit; putting the repeat
    // settings back rests on deactivate().
    static KeyboardInterceptorWindows* const instance = new KeyboardInterceptorWindows;
    return instance;
}

bool KeyboardInterceptorWindows::activate(IKeyboardInterceptListener* listener)
{
    // Set before the hook exists, so that the first key already finds its listener.
    m_listener = listener;
    m_hook = SetWindowsHookExW(WH_KEYBOARD_LL, lowLevelKeyboardProc, GetModuleHandleW(L"user32.dll"), 0);
    return m_hook != nullptr;
}

bool KeyboardInterceptorWindows::deactivate()
{
    const bool removed = UnhookWindowsHookEx(m_hook) != FALSE;
    // If removal fails, the handle and listener stay, so the call can be repeated; the repeat
    // settings are restored either way.
    if (removed)
        m_hook = nullptr;
    m_repeat.restore();
    if (!removed)
        return false;
    m_listener = nullptr;
    return true;
}

void KeyboardInterceptorWindows::setRepeatRateAndDelay(int rate, int delay)
{
    // One value out of range drops both: a rate of 33 with a delay of 0xFFFF changes nothing.
    if (rate > kLargestRepeatValue || delay > kLargestRepeatValue)
        return;
    m_repeat.apply(repeat_rate_to_keyboard_speed(rate), repeat_delay_to_keyboard_delay(delay));
}

KeyboardInterceptorWindows::~KeyboardInterceptorWindows()
{
    m_repeat.restore();
}

int KeyboardInterceptorWindows::map_vkCode_to_scanCode(unsigned virtual_key, unsigned flags)
{
    // The shared table goes beyond 165, for example volume key 173; the upper bound leaves such
    // keys with the system's code.
    if (virtual_key < kFirstMappedKey || virtual_key > kLastMappedKey || keeps_system_code(virtual_key))
        return -1;
    return map_vk_to_scancode(virtual_key, flags);
}

bool KeyboardInterceptorWindows::handleLowLevelKeyEvent(const KBDLLHOOKSTRUCT& event, WPARAM message)
{
    if (is_lock_key(event.vkCode))
        return false;
    const int mapped = map_vkCode_to_scanCode(event.vkCode, event.flags);
    const unsigned scan_code = mapped == -1 ? event.scanCode : unsigned(mapped);
    switch (message) {
    case WM_KEYDOWN:
        return processEvent(KeyDown, scan_code);
    case WM_KEYUP:
        return processEvent(KeyUp, scan_code);
    case WM_SYSKEYDOWN:
        return processEvent(SystemKeyDown, scan_code);
    case WM_SYSKEYUP:
        return processEvent(SystemKeyUp, scan_code);
    default:
        return false;
    }
}

LRESULT CALLBACK KeyboardInterceptorWindows::lowLevelKeyboardProc(int code, WPARAM message, LPARAM event)
{
    if (code >= 0
        && getInstance()->handleLowLevelKeyEvent(*reinterpret_cast<const KBDLLHOOKSTRUCT*>(event), message))
        return 1;
    return CallNextHookEx(nullptr, code, message, event);
}
