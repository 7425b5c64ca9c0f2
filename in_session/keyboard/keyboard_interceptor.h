#pragma once

#include "in_session/keyboard/IKeyboardInterceptListener.h"

// The older path's keyboard interceptor: one per process, made by the
// platform's body of getInstance() and never freed. It outlives every
// listener it is given: a listener that goes says so with forgetListener.
class KeyboardInterceptor
{
public:
    enum KeyEvent_e
    {
        KeyDown = 0,
        KeyUp = 1,
        SystemKeyDown = 2,
        SystemKeyUp = 3,
    };

    static KeyboardInterceptor* getInstance();

    virtual bool activate(IKeyboardInterceptListener* listener);
    virtual bool deactivate();
    virtual void setRepeatRateAndDelay(int rate, int delay);
    virtual ~KeyboardInterceptor() = default;

    // Drops the listener when it is this one, whatever deactivate keeps on
    // this platform: the next session's keys must never reach a listener
    // that has gone.
    void forgetListener(const IKeyboardInterceptListener* listener);

    // Hands one intercepted key to the listener; false when there is none or
    // the kind is unknown.
    bool processEvent(KeyEvent_e kind, unsigned scanCode);

protected:
    IKeyboardInterceptListener* m_listener = nullptr;
};
