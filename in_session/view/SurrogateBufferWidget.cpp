/*
 * Relays a placeholder page's input as signals: the four mouse handlers share mouseEventCommon,
 * and the focus handlers let QWidget act first and then emit.
 */
#include "in_session/view/SurrogateBufferWidget.h"

#include <QMouseEvent>

SurrogateBufferWidget::SurrogateBufferWidget(QWidget* parent) : QWidget(parent) {}

unsigned SurrogateBufferWidget::qtButtonsToApiButtons(Qt::MouseButtons buttons)
{
    return (buttons & Qt::LeftButton ? 1u : 0u) | (buttons & Qt::MiddleButton ? 2u : 0u) |
           (buttons & Qt::RightButton ? 4u : 0u);
}

void SurrogateBufferWidget::mouseEventCommon(QMouseEvent* event)
{
    // buttons() is the state after the event, so releasing the only held button emits 0, while
    // releasing left with right still down emits 4. The wheel argument stays 0.
    const QPoint position = event->position().toPoint();
    emit mouseEvent(position.x(), position.y(), 0, qtButtonsToApiButtons(event->buttons()));
}

void SurrogateBufferWidget::mousePressEvent(QMouseEvent* event)
{
    mouseEventCommon(event);
}

void SurrogateBufferWidget::mouseReleaseEvent(QMouseEvent* event)
{
    mouseEventCommon(event);
}

void SurrogateBufferWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    mouseEventCommon(event);
}

void SurrogateBufferWidget::mouseMoveEvent(QMouseEvent* event)
{
    mouseEventCommon(event);
}

void SurrogateBufferWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    emit focusIn();
}

void SurrogateBufferWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    emit focusOut();
}
