/*
 * Takes a snapshot of the system's key table to learn which locks are on and which keys are held,
 * then keeps the lock state in step with the host by simulating key presses. Call init() first,
 * since setLockKey() compares against the recorded state, not the live keyboard.
 */
#include "platform/windows/KeyboardState.h"

#include <windows.h>

#include "platform/windows/keyboard_input_win.h"
#include "platform/windows/keyboard_scan_codes_win.h"
#include "session_base/log/ClientLog.h"

namespace {

struct LockKey {
    KeyboardStateBase::Lock lock;
    BYTE virtual_key;
    const char* name;
    bool logs_unchanged;
};

constexpr LockKey kLockKeys[] = {
    {KeyboardStateBase::Num, VK_NUMLOCK, "NumLock", true},
    {KeyboardStateBase::Caps, VK_CAPITAL, "CapsLock", true},
    {KeyboardStateBase::Scroll, VK_SCROLL, "ScrollLock", true},
    {KeyboardStateBase::Kana, VK_KANA, "KanaLock", false},
};

constexpr BYTE kPressedBit = 0x80;
constexpr BYTE kToggledBit = 0x01;

const LockKey* find_lock_key(int lock)
{
    for (const LockKey& key : kLockKeys)
        if (key.lock == lock)
            return &key;
    return nullptr;
}

const char* on_off(bool on)
{
    return on ? "ON" : "OFF";
}

} // namespace

void KeyboardState::init()
{
    BYTE table[256];
    // A failed read leaves the table zeroed, which yields no locks and no held keys.
    read_key_state_table(table);
    int locks = 0;
    for (const LockKey& key : kLockKeys)
        if ((table[key.virtual_key] & kToggledBit) != 0)
            locks |= key.lock;
    setLockStatus(locks);

    clearPressedKeys();
    for (unsigned virtual_key = 0; virtual_key < 256; ++virtual_key) {
        if ((table[virtual_key] & kPressedBit) == 0)
            continue;
        // The table shows left Shift as both 16 and 160; only 160 has a mapping, so it is recorded
        // once, as 0x2A.
        const int scan_code = map_vk_to_scancode(virtual_key, 0);
        if (scan_code != -1)
            setKeyboardEvent(unsigned(scan_code), Down);
    }
}

void KeyboardState::setLockKey(Lock lock, bool on)
{
    const LockKey* key = find_lock_key(lock);
    if (key == nullptr) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "Lock key %d (0x%x) not supported.", int(lock), unsigned(lock));
        return;
    }
    const bool is_on = (lockStatus() & lock) != 0;
    if (is_on == on) {
        if (key->logs_unchanged)
            client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s is already %s", key->name, on_off(on));
        return;
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Simulating keypress to turn %s %s", key->name, on_off(on));
    // Recorded before the press is sent: a repeated request then returns above instead of pressing
    // again and undoing the change.
    toggleLockStatus(lock);
    send_key_press(key->virtual_key, kClientKeyMarker);
}
