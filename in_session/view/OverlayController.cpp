/*
 * Runs the opacity through a chain in which the end of each step starts the next: fade-in, hold
 * timer, darkening. With the default times the overlay is opaque 5 + 25 + 2 = 32 seconds after
 * show. hide breaks the chain wherever it is and runs the fade-out from the current opacity.
 */
#include "in_session/view/OverlayController.h"

#include <QEasingCurve>
#include <QTimeLine>
#include <QTimer>

namespace
{
QTimeLine* makeTimeLine(QObject* parent, int duration, int from, int to, QEasingCurve::Type easing)
{
    auto* line = new QTimeLine(duration, parent);
    // The frames are the opacities themselves, so frameChanged can feed setOpacity directly.
    line->setFrameRange(from, to);
    line->setEasingCurve(easing);
    return line;
}
}  // namespace

OverlayController::OverlayController(QObject* parent) : OverlayController(parent, Timings()) {}

OverlayController::OverlayController(QObject* parent, Timings timings)
    : QObject(parent),
      m_timings(timings),
      m_fadeIn(makeTimeLine(this, timings.fadeInMs, m_transparent, m_holdOpacity, QEasingCurve::InOutQuad)),
      m_hold(new QTimer(this)),
      m_darken(makeTimeLine(this, timings.darkenMs, m_holdOpacity, m_opaque, QEasingCurve::Linear)),
      m_fadeOut(makeTimeLine(this, timings.fadeOutMs, m_opaque, m_transparent, QEasingCurve::Linear))
{
    m_hold->setSingleShot(true);
    m_hold->setInterval(timings.holdMs);
    for (QTimeLine* line : {m_fadeIn, m_darken, m_fadeOut})
        connect(line, &QTimeLine::frameChanged, this, &OverlayController::setOpacity);
    connect(m_fadeIn, &QTimeLine::finished, m_hold, qOverload<>(&QTimer::start));
    connect(m_hold, &QTimer::timeout, m_darken, &QTimeLine::start);
}

void OverlayController::show(const QString& text)
{
    // While the overlay is visible a further show is ignored, its text included.
    if (m_visible)
        return;
    m_visible = true;
    m_text = text;
    emit textChanged(text);
    m_fadeOut->stop();
    emit showOverlay();
    m_fadeIn->stop();
    m_fadeIn->setCurrentTime(0);
    m_fadeIn->start();
}

void OverlayController::hide()
{
    if (!m_visible)
        return;
    m_visible = false;
    // All three steps are stopped, or a pending one would raise the opacity again during the
    // fade-out.
    m_fadeIn->stop();
    m_hold->stop();
    m_darken->stop();
    emit hideOverlay();
    m_fadeOut->stop();
    m_fadeOut->setCurrentTime(fadeOutProgressForValue(m_opacity));
    // resume() goes on from the time just set; start() would go back to 0 and flash to opaque
    // first.
    m_fadeOut->resume();
}

int OverlayController::fadeOutProgressForValue(int value) const
{
    // Linear inverse of the fade-out: 255 gives 0 ms, 0 gives 300 ms, and the hold's 200 gives -55
    // * 300 / -255 = 64 ms, rounded down.
    return (value - m_opaque) * m_timings.fadeOutMs / (m_transparent - m_opaque);
}

void OverlayController::setOpacity(int opacity)
{
    m_opacity = opacity;
    emit opacityChanged(opacity);
}
