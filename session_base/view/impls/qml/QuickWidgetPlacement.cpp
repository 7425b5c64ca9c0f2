/*
 * Copies the widget's global position to its scene once at the start and again whenever the widget
 * or its window moves, resizes, appears or changes state.
 */
#include "session_base/view/impls/qml/QuickWidgetPlacement.h"

#include <QEvent>
#include <QQuickWidget>
#include <QQuickWindow>

void QuickWidgetPlacement::follow(QQuickWidget& host)
{
    // The host becomes the parent and deletes this object.
    new QuickWidgetPlacement(host);
}

QuickWidgetPlacement::QuickWidgetPlacement(QQuickWidget& host)
    : QObject(&host),
      m_host(host)
{
    host.installEventFilter(this);
    // The window is looked up only once, so the host must already sit in its final window.
    if (QWidget* window = host.window(); window != &host)
        window->installEventFilter(this);
    place();
}

bool QuickWidgetPlacement::eventFilter(QObject*, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        place();
        break;
    default:
        break;
    }
    // False lets the event continue to its receiver.
    return false;
}

void QuickWidgetPlacement::place()
{
    if (QQuickWindow* scene = m_host.quickWindow())
    {
        const QPoint at = m_host.mapToGlobal(QPoint(0, 0));
        if (scene->position() != at)
            scene->setPosition(at);
    }
}
