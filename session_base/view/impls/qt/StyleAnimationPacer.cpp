#include "session_base/view/impls/qt/StyleAnimationPacer.h"

#include <QEvent>
#include <QWidget>

StyleAnimationPacer::StyleAnimationPacer(QWidget* widget, std::chrono::milliseconds frame_interval)
    : QObject(widget), m_widget(widget), m_frame_interval(frame_interval)
{
    widget->installEventFilter(this);
}

bool StyleAnimationPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget || event->type() != QEvent::StyleAnimationUpdate)
        return false;
    // The widget's own handling decides whether the animation goes on
    // (visible, window not minimised); only its repaints are paced.
    if (!m_widget->isVisible() || m_widget->window()->isMinimized())
        return false;
    event->accept();
    if (!m_since_frame.isValid() || m_since_frame.elapsed() >= m_frame_interval.count())
    {
        m_since_frame.start();
        m_widget->update();
    }
    return true;
}
