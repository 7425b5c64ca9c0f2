#pragma once

#include "in_session/controller/IEventSource.h"

#include <atomic>

// The keyboard source of a build without session windows: nothing has the
// focus, so nothing is captured; it only remembers what it was asked.
class MinimalEventSource : public IEventSource
{
public:
    void init() override;
    void activateKeyboardIntercept(bool activate) override;
    bool keyboardInterceptIsActive() const override;
    void setKeyboardListener(IKeyboardEventListener* listener) override;
    void setKeyboardRepeatRateAndDelay(int rate, int delay) override;

private:
    std::atomic<bool> m_active{false};
    std::atomic<IKeyboardEventListener*> m_listener{nullptr};
};
