#pragma once

class IKeyboardEventListener;

// The keyboard below the toolkit: captures keys while a session window has
// the focus and hands them to its listener.
class IEventSource
{
public:
    virtual ~IEventSource() = default;

    virtual void init() = 0;
    virtual void activateKeyboardIntercept(bool activate) = 0;
    virtual bool keyboardInterceptIsActive() const = 0;
    virtual void setKeyboardListener(IKeyboardEventListener* listener) = 0;
    // Values above 65534 select the local system's own settings.
    virtual void setKeyboardRepeatRateAndDelay(int rate, int delay) = 0;
};
