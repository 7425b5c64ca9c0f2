#pragma once

#include "in_session/view/KeyboardGrab.h"

#include <QPointer>
#include <QWidget>

// The X keyboard grab on the focused window: the window manager's and the
// desktop's shortcuts arrive as keys of the session's.
class KeyboardGrabX11 : public KeyboardGrab
{
public:
    ~KeyboardGrabX11() override;

    void take(QWidget* focused) override;
    void release() override;

private:
    QPointer<QWidget> m_grabber;
};
