/*
 * Slides a menu bar in and out over the top edge by means of a state machine, with handle as the
 * one place where events come in. The pointer and the shown menus are counted as reasons to stay
 * open; a change of the count emits an open or close signal, which the constructor wires back to
 * handle along with the ends of the timers and slides. moveTo then stops what the old state was
 * running and starts what the new one needs. The position is the widget's own y: 0 is fully shown,
 * minus the bar's height is hidden.
 */
#include "in_session/view/MenuOverlay.h"

#include <algorithm>

#include "session_base/log/ClientLog.h"

#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QTimer>

namespace
{
// The times of a slide over the whole bar height; a shorter way takes its share of them, see
// slideMs.
constexpr int kOpenSlideMs = 300;
constexpr int kCloseSlideMs = 200;
constexpr int kOpenDelayMs = 300;
constexpr int kCloseWaitMs = 500;
constexpr int32_t kAnimationCode = 1234;

QTimer* singleShot(QObject* parent, int interval)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}
}  // namespace

// Both animations write the ypos property by name, so that name must match the Q_PROPERTY in the
// header. The bar, timers and animations are children of this widget and are deleted with it.
MenuOverlay::MenuOverlay(QWidget* parent)
    : QWidget(parent),
      m_menuBar(new QMenuBar(this)),
      m_closeWait(singleShot(this, kCloseWaitMs)),
      m_openDelay(singleShot(this, kOpenDelayMs)),
      m_opening(new QPropertyAnimation(this, "ypos", this)),
      m_closing(new QPropertyAnimation(this, "ypos", this))
{
    setMouseTracking(true);
    // A native bar, as on macOS, would leave this widget for the system's menu bar, and nothing
    // would be left here to slide.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->resize(m_menuBar->sizeHint());
    m_opening->setEasingCurve(QEasingCurve::OutQuad);
    m_closing->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_openDelay, &QTimer::timeout, this, &MenuOverlay::openDelayElapsed);
    connect(m_closeWait, &QTimer::timeout, this, &MenuOverlay::closeWaitElapsed);
    connect(m_opening, &QPropertyAnimation::finished, this, [this] { handle(Trigger::OpeningDone); });
    connect(m_closing, &QPropertyAnimation::finished, this, [this] { handle(Trigger::ClosingDone); });
    // The object listens to its own signals, so emitting one of them from outside drives the
    // states just as updateOpenCount does.
    connect(this, &MenuOverlay::animateOpen, this, [this] { handle(Trigger::Open); });
    connect(this, &MenuOverlay::animateClose, this, [this] { handle(Trigger::Close); });
    connect(this, &MenuOverlay::animateOpenImmediately, this, [this] { handle(Trigger::OpenImmediately); });
    connect(this, &MenuOverlay::animateCloseImmediately, this, [this] { handle(Trigger::CloseImmediately); });
    resize(width(), barHeight());
    move(0, -barHeight());
}

int MenuOverlay::barHeight() const
{
    return m_menuBar->height();
}

void MenuOverlay::addMenu(QMenu* menu)
{
    // The filter lets eventFilter count this menu while it is shown.
    menu->installEventFilter(this);
    m_menuBar->addMenu(menu);
    fitBarHeight();
}

// An empty bar asks for no height: the bar takes the height its menus need
// once they are there, or it would slide in as a line of no pixels.
void MenuOverlay::fitBarHeight()
{
    const int height = m_menuBar->sizeHint().height();
    if (height == m_menuBar->height())
        return;
    // The inner bar goes first: resizeEvent keeps the height it finds there, so it must already be
    // the new one.
    m_menuBar->resize(width(), height);
    resize(width(), height);
    // A hidden bar has to move up as it grows: going from 0 to 24 pixels while left at y 0, it
    // would lie in full view.
    if (m_state == State::Closed)
        setYPos(-height);
}

void MenuOverlay::setWidth(int width)
{
    resize(width, barHeight());
}

void MenuOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_menuBar->resize(width(), m_menuBar->height());
}

// The slides come through here at each step by way of the ypos property; only y changes.
void MenuOverlay::setYPos(int y)
{
    move(x(), y);
}

// The count is the number of reasons to stay open. The pointer enters (1, open), a menu shows (2),
// the pointer moves off into the menu (1, still open), the menu hides (0, close). Open is
// signalled again at each change above zero, and handle ignores it where it has no meaning.
void MenuOverlay::updateOpenCount(int delta)
{
    m_openCount += delta;
    if (m_openCount > 0)
        emit animateOpen();
    else
        emit animateClose();
}

void MenuOverlay::setMouseInside(bool inside)
{
    // Two enters in a row must count once, or a single leave would not bring the count back to
    // zero.
    if (inside == m_mouseInside)
        return;
    m_mouseInside = inside;
    updateOpenCount(inside ? 1 : -1);
}

void MenuOverlay::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setMouseInside(true);
}

void MenuOverlay::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setMouseInside(false);
}

bool MenuOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // An open menu keeps the bar in, wherever the pointer goes meanwhile.
    if (event->type() == QEvent::Show)
        updateOpenCount(1);
    else if (event->type() == QEvent::Hide)
        updateOpenCount(-1);
    // The event is only observed; the menu still receives it.
    return QWidget::eventFilter(watched, event);
}

// The slide's time is proportional to the distance left. A bar not laid out
// yet (height 0) or already past its end (a window resized under it, a
// session going away) slides in no time rather than in a negative or
// undefined one.
int MenuOverlay::slideMs(int distance, int fullSlideMs) const
{
    const int height = barHeight();
    if (height <= 0 || distance <= 0)
        return 0;
    // Half of a 30 pixel bar closes in 15 * 200 / 30 = 100 ms. A distance beyond the bar's height
    // is capped at the full time, and the 64-bit product keeps a large distance from overflowing.
    return int(std::min<qint64>(fullSlideMs, qint64(distance) * fullSlideMs / height));
}

void MenuOverlay::onConfigureAndStartOpeningAnimation()
{
    // The time per pixel is for the log line alone; slideMs works out the duration by itself.
    const double pixelMs = barHeight() > 0 ? double(kOpenSlideMs) / barHeight() : 0.0;
    const int duration = slideMs(-ypos(), kOpenSlideMs);
    // start() does nothing on an animation that is already running, hence the stop. The slide
    // begins at the present position, so a bar caught halfway through closing turns back without a
    // jump.
    m_opening->stop();
    m_opening->setDuration(duration);
    m_opening->setStartValue(ypos());
    m_opening->setEndValue(0);
    client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, kAnimationCode, "opening: linearPixelDuration=%f, currentPos=%f, durationMs=%f",
               pixelMs, double(ypos()), double(duration));
    m_opening->start();
}

void MenuOverlay::onConfigureAndStartClosingAnimation()
{
    const double pixelMs = barHeight() > 0 ? double(kCloseSlideMs) / barHeight() : 0.0;
    // At y -10 a 30 pixel bar still has 30 - 10 = 20 pixels to go until it is hidden.
    const int duration = slideMs(barHeight() + ypos(), kCloseSlideMs);
    m_closing->stop();
    m_closing->setDuration(duration);
    m_closing->setStartValue(ypos());
    m_closing->setEndValue(-barHeight());
    client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, kAnimationCode, "closing: linearPixelDuration=%f, currentPos=%d, durationMs=%d",
               pixelMs, ypos(), duration);
    m_closing->start();
}

void MenuOverlay::openDelayElapsed()
{
    handle(Trigger::OpenDelay);
}

void MenuOverlay::closeWaitElapsed()
{
    handle(Trigger::CloseWait);
}

// A trigger that the current state does not list is dropped. The usual round is Closed,
// ClosedWaiting, Opening, Open, Waiting, Closing and back to Closed.
void MenuOverlay::handle(Trigger trigger)
{
    switch (m_state) {
    case State::Closed:
        if (trigger == Trigger::Open)
            moveTo(State::ClosedWaiting);
        else if (trigger == Trigger::OpenImmediately)
            moveTo(State::Waiting);
        return;
    // A pointer that leaves before the delay ends goes back to Closed, and the bar never shows.
    case State::ClosedWaiting:
        if (trigger == Trigger::OpenDelay)
            moveTo(State::Opening);
        else if (trigger == Trigger::Close)
            moveTo(State::Closed);
        return;
    // Close does not cut the slide short; it is remembered by changing to OpeningToWaiting.
    case State::Opening:
        if (trigger == Trigger::OpeningDone)
            moveTo(State::Open);
        else if (trigger == Trigger::Close)
            moveTo(State::OpeningToWaiting);
        else if (trigger == Trigger::OpenImmediately)
            moveTo(State::Waiting);
        else if (trigger == Trigger::CloseImmediately)
            moveTo(State::Closed);
        return;
    // Only the end of the slide counts here, and the close wait follows it.
    case State::OpeningToWaiting:
        if (trigger == Trigger::OpeningDone)
            moveTo(State::Waiting);
        return;
    case State::Open:
        if (trigger == Trigger::Close)
            moveTo(State::Waiting);
        else if (trigger == Trigger::CloseImmediately)
            moveTo(State::Closed);
        return;
    // A new reason to open cancels the wait. OpenImmediately enters the same state again, which
    // starts the 500 ms afresh.
    case State::Waiting:
        if (trigger == Trigger::CloseWait)
            moveTo(State::Closing);
        else if (trigger == Trigger::Open)
            moveTo(State::Open);
        else if (trigger == Trigger::OpenImmediately)
            moveTo(State::Waiting);
        else if (trigger == Trigger::CloseImmediately)
            moveTo(State::Closed);
        return;
    case State::Closing:
        if (trigger == Trigger::ClosingDone || trigger == Trigger::CloseImmediately)
            moveTo(State::Closed);
        else if (trigger == Trigger::Open)
            moveTo(State::Opening);
        else if (trigger == Trigger::OpenImmediately)
            moveTo(State::Waiting);
        return;
    }
}

// The new state is stored before enter runs, because a slide of zero length finishes inside
// start() and calls handle again at once; that call must find the new state.
void MenuOverlay::moveTo(State state)
{
    leave(m_state);
    m_state = state;
    enter(state);
}

void MenuOverlay::enter(State state)
{
    switch (state) {
    // This is the jump for CloseImmediately. After a slide it also corrects the position if the
    // bar's height changed on the way, as the slide's end was fixed at its start.
    case State::Closed: setYPos(-barHeight()); break;
    case State::ClosedWaiting: m_openDelay->start(); break;
    case State::Opening:
    case State::OpeningToWaiting: onConfigureAndStartOpeningAnimation(); break;
    case State::Open: setYPos(0); break;
    case State::Waiting: m_closeWait->start(); break;
    case State::Closing: onConfigureAndStartClosingAnimation(); break;
    }
}

// Stopping a slide before its end emits no finished signal, so no late OpeningDone or ClosingDone
// reaches the next state.
void MenuOverlay::leave(State state)
{
    switch (state) {
    case State::ClosedWaiting: m_openDelay->stop(); break;
    case State::Opening:
    case State::OpeningToWaiting: m_opening->stop(); break;
    case State::Waiting: m_closeWait->stop(); break;
    case State::Closing: m_closing->stop(); break;
    default: break;
    }
}

QString MenuOverlay::stateName() const
{
    switch (m_state) {
    case State::Closed: return "closed";
    case State::ClosedWaiting: return "closedWaiting";
    case State::Opening: return "opening";
    case State::OpeningToWaiting: return "openingToWaiting";
    case State::Open: return "open";
    case State::Waiting: return "waiting";
    case State::Closing: return "closing";
    }
    return QString();
}
