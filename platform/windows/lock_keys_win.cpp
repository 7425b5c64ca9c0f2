/*
 * Brings the local Num, Caps and Scroll Lock keys into a wanted state by simulated key presses,
 * and passes the host's key-repeat settings to the keyboard interceptor.
 */
#include "platform/windows/lock_keys_win.h"

#include <windows.h>

#include "in_session/keyboard/keyboard_interceptor.h"
#include "platform/windows/keyboard_input_win.h"

namespace {

// Indexed by the three constants below, so both must keep the same order: index 1 gives
// VK_CAPITAL.
constexpr BYTE kLockVirtualKeys[] = {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL};
constexpr int kNumLock = 0;
constexpr int kCapsLock = 1;
constexpr int kScrollLock = 2;
constexpr ULONG_PTR kNoMarker = 0;

bool wanted(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA& state, unsigned bit)
{
    return (state.lock_state & bit) != 0;
}

} // namespace

void set_local_lock_key(bool on, int lock)
{
    if (lock < kNumLock || lock > kScrollLock)
        return;
    const BYTE virtual_key = kLockVirtualKeys[lock];
    // A press flips the key whatever its state, so it is sent just when the state differs;
    // otherwise a lock already right would be turned wrong.
    if (is_key_toggled(virtual_key) == on)
        return;
    send_key_press(virtual_key, kNoMarker);
}

void apply_host_keyboard_state(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA& state)
{
    if (state.lock_state_valid) {
        set_local_lock_key(wanted(state, HALV_VORIX_CLIENT_LOCK_CAPS), kCapsLock);
        set_local_lock_key(wanted(state, HALV_VORIX_CLIENT_LOCK_NUM), kNumLock);
        set_local_lock_key(wanted(state, HALV_VORIX_CLIENT_LOCK_SCROLL), kScrollLock);
    }
    if (state.repeat_valid)
        KeyboardInterceptor::getInstance()->setRepeatRateAndDelay(state.repeat_rate, state.repeat_delay);
}

bool detect_capslock_win()
{
    return is_key_toggled(VK_CAPITAL);
}
