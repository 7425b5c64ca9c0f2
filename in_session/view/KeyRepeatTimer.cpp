/*
 * Wraps one QTimer behind the KeyRepeatTimer interface, so that its owner can set the interval,
 * start and stop it, and receive each expiry through a single replaceable callback.
 */
#include "in_session/view/KeyRepeatTimer.h"

#include <QTimer>

namespace
{
class QtKeyRepeatTimer : public KeyRepeatTimer
{
public:
    QtKeyRepeatTimer(bool singleShot, int milliseconds)
    {
        m_timer.setSingleShot(singleShot);
        m_timer.setInterval(milliseconds);
    }
    void setInterval(int milliseconds) override { m_timer.setInterval(milliseconds); }
    int interval() const override { return m_timer.interval(); }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setTimeoutHandler(std::function<void()> handler) override
    {
        // Earlier timeout connections are dropped first, so a timer has one handler at a time;
        // otherwise a second call would make both run at each expiry.
        QObject::disconnect(&m_timer, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(handler));
    }

private:
    QTimer m_timer;
};
}  // namespace

std::unique_ptr<KeyRepeatTimer> KeyRepeatTimer::create(bool singleShot, int milliseconds)
{
    return std::make_unique<QtKeyRepeatTimer>(singleShot, milliseconds);
}
