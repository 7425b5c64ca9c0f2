/*
 * Keeps the intercept flag and the listener in atomics, so they can be set and read from different
 * threads; the other calls do nothing.
 */
#include "in_session/view/MinimalEventSource.h"

void MinimalEventSource::init() {}

void MinimalEventSource::activateKeyboardIntercept(bool activate)
{
    m_active = activate;
}

bool MinimalEventSource::keyboardInterceptIsActive() const
{
    return m_active;
}

void MinimalEventSource::setKeyboardListener(IKeyboardEventListener* listener)
{
    m_listener = listener;
}

void MinimalEventSource::setKeyboardRepeatRateAndDelay(int, int) {}
