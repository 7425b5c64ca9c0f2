#include "in_session/view/KeyboardSuppressor.h"

#include <QCoreApplication>
#include <QKeyEvent>

KeyboardSuppressor::KeyboardSuppressor(KeyHandler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

KeyboardSuppressor::~KeyboardSuppressor()
{
    deactivate();
}

bool KeyboardSuppressor::activate()
{
    if (m_active)
        return true;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    m_active = true;
    return true;
}

bool KeyboardSuppressor::deactivate()
{
    if (!m_active)
        return true;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    m_active = false;
    return true;
}

bool KeyboardSuppressor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted, the key goes on as a key press (which is taken below)
        // instead of triggering an application shortcut.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    // An application filter sees an event once per object it is sent to
    // (window, then widget); the first one takes it, so it reaches the
    // capture once.
    if (m_handler)
        m_handler(*static_cast<QKeyEvent*>(event));
    return true;
}
