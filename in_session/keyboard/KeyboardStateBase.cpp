/*
 * Tracks held keys as a set of scan codes and the lock keys as bits in one integer.
 * setKeyboardEvent feeds both, and the queries only read them.
 */
#include "in_session/keyboard/KeyboardStateBase.h"

namespace {
constexpr unsigned kCapsLockKey = 0x3A;
constexpr unsigned kNumLockKey = 0x45;
constexpr unsigned kScrollLockKey = 0x46;
}  // namespace

void KeyboardStateBase::setKeyboardEvent(unsigned scanCode, Direction direction)
{
    if (direction == Up) {
        // A release leaves the lock bits alone, and erasing a key that is not held does nothing.
        m_pressed.erase(scanCode);
        return;
    }
    m_pressed.insert(scanCode);
    // Every press toggles, also a repeated one: the host sees each.
    if (scanCode == kCapsLockKey)
        toggleLockStatus(Caps);
    else if (scanCode == kNumLockKey)
        toggleLockStatus(Num);
    else if (scanCode == kScrollLockKey)
        toggleLockStatus(Scroll);
}

bool KeyboardStateBase::isCapsLockOn() const
{
    return (m_lockStatus & Caps) != 0;
}

bool KeyboardStateBase::isNumLockOn() const
{
    return (m_lockStatus & Num) != 0;
}

bool KeyboardStateBase::isScrollLockOn() const
{
    return (m_lockStatus & Scroll) != 0;
}

bool KeyboardStateBase::isKanaLockOn() const
{
    return (m_lockStatus & Kana) != 0;
}

bool KeyboardStateBase::isAltDown() const
{
    // Either code counts as Alt; 0x138 is 56 (0x38) plus 0x100.
    return isDown(56) || isDown(0x138);
}

bool KeyboardStateBase::isCtrlDown() const
{
    return isDown(29) || isDown(0x11D);
}

bool KeyboardStateBase::isShiftDown() const
{
    return isDown(42) || isDown(54);
}

std::set<unsigned> KeyboardStateBase::pressedKeys() const
{
    // Returns a copy, so a caller can walk it while key events change the set.
    return m_pressed;
}

void KeyboardStateBase::clearPressedKeys()
{
    m_pressed.clear();
}

void KeyboardStateBase::setLockStatus(int bits)
{
    m_lockStatus = bits;
}

void KeyboardStateBase::toggleLockStatus(Lock lock)
{
    // One atomic step, so a concurrent change is not lost. With Num and Caps on, 3 ^ 2 leaves 1,
    // Num alone.
    m_lockStatus ^= lock;
}

bool KeyboardStateBase::isDown(unsigned scanCode) const
{
    return m_pressed.count(scanCode) != 0;
}
