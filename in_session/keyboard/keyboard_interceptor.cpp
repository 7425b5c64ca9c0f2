/*
 * Passes intercepted keys to the listener given to activate, folding system keys into plain
 * presses and releases.
 */
#include "in_session/keyboard/keyboard_interceptor.h"

bool KeyboardInterceptor::activate(IKeyboardInterceptListener* listener)
{
    m_listener = listener;
    return true;
}

bool KeyboardInterceptor::deactivate()
{
    m_listener = nullptr;
    return true;
}

void KeyboardInterceptor::forgetListener(const IKeyboardInterceptListener* listener)
{
    // Compares first, so a late call from an old listener leaves its successor in place.
    if (m_listener == listener)
        m_listener = nullptr;
}

void KeyboardInterceptor::setRepeatRateAndDelay(int, int) {}

bool KeyboardInterceptor::processEvent(KeyEvent_e kind, unsigned scanCode)
{
    // The unsigned comparison also rejects negative values.
    if (m_listener == nullptr || unsigned(kind) > unsigned(SystemKeyUp))
        return false;
    if (kind == KeyDown || kind == SystemKeyDown)
        m_listener->keyPressEvent(scanCode);
    else
        m_listener->keyReleaseEvent(scanCode);
    return true;
}
