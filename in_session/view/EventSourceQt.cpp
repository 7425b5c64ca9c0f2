/*
 * Passes keys from the interceptor it owns to one listener, as scan code plus pressed or released,
 * and hands requests to start or stop capturing to that interceptor. Repeat settings are applied
 * on the thread that made the source.
 */
#include "in_session/view/EventSourceQt.h"

#include "in_session/controller/IKeyboardEventListener.h"
#include "in_session/keyboard/KeyboardInterceptorV2.h"

#include <QMetaObject>

namespace
{
// The host reports 16-bit values; the largest asks for the local settings.
constexpr int kLocalSettings = 65534;
}  // namespace

EventSourceQt::EventSourceQt(SettingsManager& settings, const char* locale)
    : EventSourceQt(std::unique_ptr<KeyboardInterceptorV2>(KeyboardInterceptorV2::create(settings, locale)))
{
}

EventSourceQt::EventSourceQt(std::unique_ptr<KeyboardInterceptorV2> interceptor)
    : m_interceptor(std::move(interceptor))
{
    m_interceptor->setListener(this);
}

EventSourceQt::~EventSourceQt()
{
    // Withdrawn while the source is still whole, since the interceptor is destroyed only after
    // this body, with the members.
    m_interceptor->setListener(nullptr);
}

void EventSourceQt::init() {}

void EventSourceQt::activateKeyboardIntercept(bool activate)
{
    if (activate)
        m_interceptor->activate();
    else
        m_interceptor->deactivate();
}

bool EventSourceQt::keyboardInterceptIsActive() const
{
    return m_interceptor->isActive();
}

void EventSourceQt::setKeyboardListener(IKeyboardEventListener* listener)
{
    // Not owned; null is accepted and makes later keys be dropped.
    m_listener = listener;
}

void EventSourceQt::setKeyboardRepeatRateAndDelay(int rate, int delay)
{
    // Direct on the GUI thread, queued from any other.
    QMetaObject::invokeMethod(&m_guiThread, [this, rate, delay] { applyRepeatRateAndDelay(rate, delay); });
}

void EventSourceQt::applyRepeatRateAndDelay(int rate, int delay)
{
    // One value above the limit is enough: 65535 for either loads both from the system, while
    // 65534 is still passed on as given.
    if (rate > kLocalSettings || delay > kLocalSettings)
        m_interceptor->loadSystemRepeatRateAndDelay();
    else
        m_interceptor->setRepeatRateAndDelay(rate, delay);
}

void EventSourceQt::keyPressEvent(unsigned scanCode)
{
    if (m_listener)
        m_listener->keyboardEvent(int(scanCode), true);
}

void EventSourceQt::keyReleaseEvent(unsigned scanCode)
{
    if (m_listener)
        m_listener->keyboardEvent(int(scanCode), false);
}
