#pragma once

#include "in_session/keyboard/KeyboardStateBase.h"

// The keyboard state of a build without a keyboard layer: it records keys
// but reads no local lock state and lights no lock light.
class MinimalKeyboardState : public KeyboardStateBase
{
public:
    void setLockKey(Lock lock, bool on) override;
};
