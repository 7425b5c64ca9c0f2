#pragma once

// A captured key: a PC set-1 scan code, extended keys as 0x100 + the code.
class IKeyboardEventListener
{
public:
    virtual void keyboardEvent(int scanCode, bool down) = 0;

protected:
    ~IKeyboardEventListener() = default;
};
