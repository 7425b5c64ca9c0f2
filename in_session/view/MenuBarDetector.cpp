#include "in_session/view/MenuBarDetector.h"

MenuBarDetector::MenuBarDetector(QWidget* parent) : QWidget(parent) {}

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
