#pragma once

// Told every key the capture takes, as a set-1 scan code.
class IKeyboardInterceptListener
{
public:
    virtual void keyPressEvent(unsigned scanCode) = 0;
    virtual void keyReleaseEvent(unsigned scanCode) = 0;

protected:
    ~IKeyboardInterceptListener() = default;
};
