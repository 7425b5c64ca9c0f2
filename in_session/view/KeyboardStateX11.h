#pragma once

#include "in_session/keyboard/KeyboardStateBase.h"

#include <memory>

class XKeyboardAccess;

// The local keyboard's held keys and lock keys, read from and set on the X
// server.
class KeyboardStateX11 : public KeyboardStateBase
{
public:
    explicit KeyboardStateX11(std::unique_ptr<XKeyboardAccess> x);
    ~KeyboardStateX11() override;

    void init() override;
    void setLockKey(Lock lock, bool on) override;

private:
    std::unique_ptr<XKeyboardAccess> m_x;
};
