/*
 * Feeds key-down and key-up events to a KeyboardStateBase and checks the held keys, modifiers and
 * lock toggles that follow from them.
 */
#include "in_session/keyboard/KeyboardStateBase.h"

#include <gtest/gtest.h>

namespace {

class PlainKeyboardState : public KeyboardStateBase
{
public:
    // The test changes locks only by key events and setLockStatus, so nothing has to happen here.
    void setLockKey(Lock, bool) override {}
};

TEST(KeyboardStateTest, HeldKeysModifiersAndLockTogglesFollowTheKeys)
{
    PlainKeyboardState state;
    state.setKeyboardEvent(29, KeyboardStateBase::Down);
    state.setKeyboardEvent(56, KeyboardStateBase::Down);
    state.setKeyboardEvent(29, KeyboardStateBase::Up);
    EXPECT_FALSE(state.isCtrlDown());
    EXPECT_TRUE(state.isAltDown());
    EXPECT_EQ((std::set<unsigned>{56}), state.pressedKeys());

    // A held Caps Lock repeating toggles on every press, as the host sees it.
    state.setKeyboardEvent(0x3A, KeyboardStateBase::Down);
    EXPECT_TRUE(state.isCapsLockOn());
    state.setKeyboardEvent(0x3A, KeyboardStateBase::Down);
    EXPECT_FALSE(state.isCapsLockOn());
    state.setKeyboardEvent(0x45, KeyboardStateBase::Down);
    state.setKeyboardEvent(0x46, KeyboardStateBase::Down);
    EXPECT_TRUE(state.isNumLockOn());
    EXPECT_TRUE(state.isScrollLockOn());
    // 0x11D is Ctrl's 29 (0x1D) plus 0x100; with 29 released above, it alone must make Ctrl count
    // as down.
    state.setKeyboardEvent(0x11D, KeyboardStateBase::Down);
    state.setKeyboardEvent(54, KeyboardStateBase::Down);
    EXPECT_TRUE(state.isCtrlDown());
    EXPECT_TRUE(state.isShiftDown());
    EXPECT_EQ((std::set<unsigned>{54, 56, 0x3A, 0x45, 0x46, 0x11D}), state.pressedKeys());
    // The status replaces every toggle at once, so Num Lock, on since its press, goes off.
    state.setLockStatus(KeyboardStateBase::Kana);
    EXPECT_TRUE(state.isKanaLockOn());
    EXPECT_FALSE(state.isNumLockOn());
}

}  // namespace
