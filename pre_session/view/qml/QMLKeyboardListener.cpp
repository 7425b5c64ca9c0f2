/*
 * Watches the application's key events and passes the caps lock state to a notifier. activate()
 * installs the object as an event filter on the application object, and the destructor removes it
 * through deactivate().
 */
#include "pre_session/view/qml/QMLKeyboardListener.h"

#include <QCoreApplication>
#include <QEvent>

#include "pre_session/view/IQMLKeyBoardCAPSNotifier.h"
#include "pre_session/view/qml/CapsLock.h"

QMLKeyboardListener::QMLKeyboardListener(IQMLKeyBoardCAPSNotifier& notifier) : m_notifier(notifier) {}

QMLKeyboardListener::~QMLKeyboardListener()
{
    deactivate();
}

bool QMLKeyboardListener::activate()
{
    // The flag prevents a second install. Without an application object it stays false, so a later
    // call can still install.
    if (!m_installed && QCoreApplication::instance())
    {
        QCoreApplication::instance()->installEventFilter(this);
        m_installed = true;
    }
    if (isCapsLockOn())
        m_notifier.detectedCapsKeyOn();
    return true;
}

bool QMLKeyboardListener::deactivate()
{
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
    return true;
}

bool QMLKeyboardListener::isCapsLockOn() const
{
    return caps_lock_is_on();
}

bool QMLKeyboardListener::eventFilter(QObject* watched, QEvent* event)
{
    // One keystroke can pass here several times, once for each object it is delivered to, so the
    // notifier gets repeats.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    {
        if (isCapsLockOn())
            m_notifier.detectedCapsKeyOn();
        else
            m_notifier.detectedCapsKeyOff();
    }
    return QObject::eventFilter(watched, event);
}
