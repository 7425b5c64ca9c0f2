#pragma once

#include "in_session/view/KeyboardGrab.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>

struct zwp_keyboard_shortcuts_inhibit_manager_v1;
struct zwp_keyboard_shortcuts_inhibitor_v1;

// On Wayland a client cannot grab the keyboard; it asks the compositor to
// pass its shortcuts on instead (keyboard-shortcuts-inhibit), for the
// session window's own surface. It asks only while the window is full
// screen and active and the capture has the keyboard: windowed, the
// desktop's shortcuts stay the user's way out. The compositor's answer
// (active, inactive) and a compositor without the protocol go to the log.
class KeyboardGrabWayland : public QObject, public KeyboardGrab
{
    Q_OBJECT

public:
    KeyboardGrabWayland();
    ~KeyboardGrabWayland() override;

    void take(QWidget* focused) override;
    void release() override;

    // For the compositor's answers.
    void compositorAnswered(bool active);

private:
    void follow(QWindow* window);
    void update();
    bool findManager();
    void inhibit();
    void endInhibitor();

    QPointer<QWindow> m_window;
    QMetaObject::Connection m_stateChanged;
    QMetaObject::Connection m_activeChanged;
    bool m_looked = false;
    zwp_keyboard_shortcuts_inhibit_manager_v1* m_manager = nullptr;
    zwp_keyboard_shortcuts_inhibitor_v1* m_inhibitor = nullptr;
};
