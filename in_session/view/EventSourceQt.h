#pragma once

#include "in_session/controller/IEventSource.h"
#include "in_session/keyboard/IKeyboardInterceptListener.h"

#include <QObject>

#include <memory>

class KeyboardInterceptorV2;
class SettingsManager;

// The session's keyboard source: owns the capture, switches it as the
// manager asks and passes its keys on.
class EventSourceQt : public IEventSource, public IKeyboardInterceptListener
{
public:
    EventSourceQt(SettingsManager& settings, const char* locale);
    // Takes an interceptor made elsewhere (tests).
    explicit EventSourceQt(std::unique_ptr<KeyboardInterceptorV2> interceptor);
    ~EventSourceQt() override;

    void init() override;
    void activateKeyboardIntercept(bool activate) override;
    bool keyboardInterceptIsActive() const override;
    void setKeyboardListener(IKeyboardEventListener* listener) override;
    // Any thread: the host reports its repeat settings on a library thread,
    // and the capture's timers belong to the GUI thread.
    void setKeyboardRepeatRateAndDelay(int rate, int delay) override;

    void keyPressEvent(unsigned scanCode) override;
    void keyReleaseEvent(unsigned scanCode) override;

private:
    void applyRepeatRateAndDelay(int rate, int delay);

    IKeyboardEventListener* m_listener = nullptr;
    std::unique_ptr<KeyboardInterceptorV2> m_interceptor;
    // Lives on the thread that made the source; queued calls to it die with it.
    QObject m_guiThread;
};
