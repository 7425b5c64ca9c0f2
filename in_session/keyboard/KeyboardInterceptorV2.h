#pragma once

class IKeyboardInterceptListener;
class SettingsManager;

// Keyboard capture: while active, every key (also those the desktop keeps
// for itself) goes to the listener as a set-1 scan code instead of to the
// widgets. One instance per process at a time.
class KeyboardInterceptorV2
{
public:
    enum KeyEvent
    {
        KeyPress = 0,
        KeyRelease = 1
    };

    KeyboardInterceptorV2();
    virtual ~KeyboardInterceptorV2();
    KeyboardInterceptorV2(const KeyboardInterceptorV2&) = delete;
    KeyboardInterceptorV2& operator=(const KeyboardInterceptorV2&) = delete;

    virtual void setListener(IKeyboardInterceptListener* listener);
    virtual bool activate() = 0;
    virtual bool deactivate() = 0;
    virtual bool isActive() const = 0;
    // Both in milliseconds.
    virtual void setRepeatRateAndDelay(int rate, int delay);
    virtual void loadSystemRepeatRateAndDelay();

    // False without a listener or for an unknown event kind.
    bool processEvent(KeyEvent event, unsigned scanCode);

    static KeyboardInterceptorV2* getInstance();
    // This platform's capture; the caller owns it.
    static KeyboardInterceptorV2* create(SettingsManager& settings, const char* locale);

private:
    IKeyboardInterceptListener* m_listener = nullptr;
    static KeyboardInterceptorV2* m_globalKeyboardInterceptor;
};
