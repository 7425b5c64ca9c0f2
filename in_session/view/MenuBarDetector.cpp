#include "in_session/view/MenuBarDetector.h"

// The strip lies over the picture's top row: it only watches the pointer come
// and go. Every pointer event on it, moves included, goes on to the window,
// which hands what falls on the picture to the host.
MenuBarDetector::MenuBarDetector(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void MenuBarDetector::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit triggerEnterEvent();
}

void MenuBarDetector::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    emit triggerLeaveEvent();
}
