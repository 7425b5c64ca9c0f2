// The local keyboard's held keys and lock keys on Windows, read from the
// system's key-state table and set with synthetic lock-key presses.
#pragma once

#include "in_session/keyboard/KeyboardStateBase.h"

class KeyboardState : public KeyboardStateBase {
public:
    KeyboardState() = default;

    void init() override;
    // Runs on a session-library thread; the lock byte follows every press it
    // sends, so that a second report of the same state sends nothing.
    void setLockKey(Lock lock, bool on) override;
};
