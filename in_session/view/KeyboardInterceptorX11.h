#pragma once

#include "in_session/keyboard/KeyboardInterceptorV2.h"
#include "in_session/view/KeyboardGrab.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <set>

class KeyRepeatTimer;
class KeyboardSuppressor;
class QKeyEvent;
class QWidget;
class XDetectableKeyRepeat;
class XKeyboardAccess;

// Keyboard capture on X11. Keys come from the toolkit's key events, taken by
// the suppressor before any widget sees them; an X keyboard grab on the
// focused window makes the desktop's own shortcuts arrive too (on Wayland,
// where keys come the same way, the compositor's shortcuts inhibitor in full
// screen: KeyboardGrab has a body for each). The X keycode
// becomes a USB usage and then a set-1 code. X's repeats are dropped: the
// capture makes its own, at the host's rate. X is asked to repeat as presses
// alone, so that a held key never looks let go.
class KeyboardInterceptorX11 : public QObject, public KeyboardInterceptorV2
{
    Q_OBJECT

public:
    struct Parts
    {
        std::unique_ptr<XKeyboardAccess> x;
        std::unique_ptr<KeyRepeatTimer> delayTimer;   // single-shot
        std::unique_ptr<KeyRepeatTimer> repeatTimer;  // periodic
        std::unique_ptr<KeyboardGrab> grab;           // by default the platform's
    };
    static constexpr int kDefaultDelayMs = 1000;
    static constexpr int kDefaultRepeatMs = 333;

    KeyboardInterceptorX11(bool remapCommandToControl, const char* locale, Parts parts);
    ~KeyboardInterceptorX11() override;

    bool activate() override;
    bool deactivate() override;
    bool isActive() const override;
    void setRepeatRateAndDelay(int rate, int delay) override;
    void loadSystemRepeatRateAndDelay() override;

    const KeyRepeatTimer& delayTimer() const { return *m_delayTimer; }
    const KeyRepeatTimer& repeatTimer() const { return *m_repeatTimer; }

signals:
    void triggerActivation();
    void triggerDeactivation();

public slots:
    void beginKeyRepeat();
    void sendRepeatedKey();
    void doDeactivation();
    void doActivation();

private:
    void onKey(const QKeyEvent& event);
    unsigned remap(unsigned code) const;
    static bool isRepeating(unsigned code);
    void grabKeyboard();
    void releaseKeyboard();

    bool m_active = false;
    bool m_suspended = false;
    std::unique_ptr<XKeyboardAccess> m_x;
    std::unique_ptr<KeyRepeatTimer> m_delayTimer;
    std::unique_ptr<KeyRepeatTimer> m_repeatTimer;
    unsigned m_repeatingScanCode = 0;
    bool m_remapCommandToControl;
    KeyboardSuppressor* m_suppressor;
    bool m_japanese;
    std::unique_ptr<KeyboardGrab> m_grab;
    std::unique_ptr<XDetectableKeyRepeat> m_detectableRepeat;
    // X keycodes pressed and not yet let go, as the capture saw them.
    std::set<unsigned> m_held;
};
