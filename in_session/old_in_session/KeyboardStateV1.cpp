/*
 * Keeps a live set of held scan codes: setKeyboardEvent feeds it, and the modifier queries look
 * both the left and right codes up in it. The single-key tests are static and judge only the code
 * they are given, not the set.
 */
#include "in_session/old_in_session/KeyboardStateV1.h"

namespace {
constexpr int kLeftAlt = 56, kRightAlt = 0x138;
constexpr int kLeftCtrl = 29, kRightCtrl = 0x11D;
constexpr int kLeftShift = 42, kRightShift = 54;
}  // namespace

// With at least 11 buckets and a load factor of 1, eleven held keys fit without a rehash.
KeyboardStateV1::KeyboardStateV1() : m_pressed(11)
{
    m_pressed.max_load_factor(1.0f);
}

void KeyboardStateV1::init() {}

// Repeated presses leave one entry, so a single release clears the key; releasing a key not held
// changes nothing.
void KeyboardStateV1::setKeyboardEvent(unsigned scanCode, char down)
{
    if (down)
        m_pressed.insert(int(scanCode));
    else
        m_pressed.erase(int(scanCode));
}

// Returns a copy in no particular order.
std::vector<int> KeyboardStateV1::get_pressed_keys() const
{
    return std::vector<int>(m_pressed.begin(), m_pressed.end());
}

bool KeyboardStateV1::isDown(int scanCode) const
{
    return m_pressed.count(scanCode) != 0;
}

bool KeyboardStateV1::isAltDown() const { return isDown(kLeftAlt) || isDown(kRightAlt); }
bool KeyboardStateV1::isCtrlDown() const { return isDown(kLeftCtrl) || isDown(kRightCtrl); }
bool KeyboardStateV1::isShiftDown() const { return isDown(kLeftShift) || isDown(kRightShift); }

bool KeyboardStateV1::isEnterKey(unsigned scanCode) { return scanCode == 28 || scanCode == 0x11C; }
// 79 is keypad 1, 0x14F the separate End key.
bool KeyboardStateV1::isEndKey(unsigned scanCode) { return scanCode == 79 || scanCode == 0x14F; }
bool KeyboardStateV1::isAKey(unsigned scanCode) { return scanCode == 30; }
bool KeyboardStateV1::isBKey(unsigned scanCode) { return scanCode == 48; }
bool KeyboardStateV1::isDKey(unsigned scanCode) { return scanCode == 32; }
bool KeyboardStateV1::isF12Key(unsigned scanCode) { return scanCode == 88; }
