/*
 * Routes captured keys to a single listener and keeps a process-wide pointer to the newest
 * interceptor, which getInstance returns.
 */
#include "in_session/keyboard/KeyboardInterceptorV2.h"

#include "in_session/keyboard/IKeyboardInterceptListener.h"

KeyboardInterceptorV2* KeyboardInterceptorV2::m_globalKeyboardInterceptor = nullptr;

KeyboardInterceptorV2::KeyboardInterceptorV2()
{
    m_globalKeyboardInterceptor = this;
}

KeyboardInterceptorV2::~KeyboardInterceptorV2()
{
    // An interceptor that a newer one has replaced leaves the pointer alone, so its end does not
    // unregister the newer one.
    if (m_globalKeyboardInterceptor == this)
        m_globalKeyboardInterceptor = nullptr;
}

void KeyboardInterceptorV2::setListener(IKeyboardInterceptListener* listener)
{
    m_listener = listener;
}

// Does nothing unless a platform's class overrides it.
void KeyboardInterceptorV2::setRepeatRateAndDelay(int, int) {}

void KeyboardInterceptorV2::loadSystemRepeatRateAndDelay() {}

bool KeyboardInterceptorV2::processEvent(KeyEvent event, unsigned scanCode)
{
    if (!m_listener)
        return false;
    switch (event) {
    case KeyPress:
        m_listener->keyPressEvent(scanCode);
        return true;
    case KeyRelease:
        m_listener->keyReleaseEvent(scanCode);
        return true;
    }
    // Reached for values outside the enum, so the caller learns that no listener took the key.
    return false;
}

KeyboardInterceptorV2* KeyboardInterceptorV2::getInstance()
{
    return m_globalKeyboardInterceptor;
}
