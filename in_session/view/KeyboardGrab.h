#pragma once

#include <memory>

class QString;
class QWidget;

// What makes the desktop's own shortcuts reach the session while the keyboard
// capture is active: an X keyboard grab on X11, the compositor's shortcuts
// inhibitor on Wayland, nothing where the toolkit has no desktop (offscreen).
// One body per windowing system, chosen by the toolkit's platform name.
class KeyboardGrab
{
public:
    virtual ~KeyboardGrab() = default;

    // The capture became active with this widget focused (null: none).
    virtual void take(QWidget* focused) = 0;
    virtual void release() = 0;

    static std::unique_ptr<KeyboardGrab> forPlatform(const QString& platformName);
};
