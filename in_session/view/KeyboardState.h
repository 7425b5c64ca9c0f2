#pragma once

#include "in_session/controller/KeyboardStateBase.h"

#include <memory>

class XKeyboardAccess;

// The local keyboard's held keys and lock keys, read from and set on the X
// server.
class KeyboardState : public KeyboardStateBase
{
public:
    explicit KeyboardState(std::unique_ptr<XKeyboardAccess> x);
    ~KeyboardState() override;

    void init() override;
    void setLockKey(Lock lock, bool on) override;

private:
    std::unique_ptr<XKeyboardAccess> m_x;
};
