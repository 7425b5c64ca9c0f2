/*
 * Remembers the widget that holds the keyboard grab, and releases it before another takes over and
 * on destruction.
 */
#include "in_session/view/KeyboardGrabX11.h"

KeyboardGrabX11::~KeyboardGrabX11()
{
    release();
}

void KeyboardGrabX11::take(QWidget* focused)
{
    if (!focused)
        return;
    release();
    focused->grabKeyboard();
    m_grabber = focused;
}

void KeyboardGrabX11::release()
{
    if (m_grabber)
        m_grabber->releaseKeyboard();
    m_grabber = nullptr;
}
