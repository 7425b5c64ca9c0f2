#pragma once

#include <unordered_set>
#include <vector>

// The scan codes (set 1, extended keys 0x100 + code) currently held down, so
// that the older session path can recognise its hot keys.
class KeyboardStateV1
{
public:
    KeyboardStateV1();

    void init();
    // down non-zero: the key is held from now; zero: released.
    void setKeyboardEvent(unsigned scanCode, char down);
    std::vector<int> get_pressed_keys() const;

    bool isAltDown() const;
    bool isCtrlDown() const;
    bool isShiftDown() const;

    static bool isEnterKey(unsigned scanCode);
    static bool isEndKey(unsigned scanCode);
    static bool isAKey(unsigned scanCode);
    static bool isBKey(unsigned scanCode);
    static bool isDKey(unsigned scanCode);
    static bool isF12Key(unsigned scanCode);

private:
    bool isDown(int scanCode) const;

    std::unordered_set<int> m_pressed;
};
