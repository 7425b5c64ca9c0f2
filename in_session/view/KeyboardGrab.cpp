/*
 * Chooses the keyboard grab by platform name and falls back to one that does nothing, so callers
 * need no null check.
 */
#include "in_session/view/KeyboardGrab.h"

#include "in_session/view/KeyboardGrabWayland.h"
#include "in_session/view/KeyboardGrabX11.h"

#include <QString>

namespace
{
class NoKeyboardGrab : public KeyboardGrab
{
public:
    void take(QWidget*) override {}
    void release() override {}
};
}  // namespace

std::unique_ptr<KeyboardGrab> KeyboardGrab::forPlatform(const QString& platformName)
{
    if (platformName == QLatin1String("xcb"))
        return std::make_unique<KeyboardGrabX11>();
    // Matched by prefix, so that names such as wayland-egl count too.
    if (platformName.startsWith(QLatin1String("wayland")))
        return std::make_unique<KeyboardGrabWayland>();
    return std::make_unique<NoKeyboardGrab>();
}
