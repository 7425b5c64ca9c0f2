/*
 * Answers whether Caps Lock is on, from the replacement probe when one is set and from the X11
 * keyboard indicators otherwise.
 */
#include "pre_session/view/qml/CapsLock.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace
{
std::function<bool()>& probe()
{
    static std::function<bool()> current;
    return current;
}
}  // namespace

bool detect_capslock_linux()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr)
        return false;
    unsigned int indicators = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) != Success)
        return false;
    // Bit 0 is the Caps Lock indicator: a state of 3 gives true, 2 gives false.
    return (indicators & 1u) != 0;
}

bool caps_lock_is_on()
{
    return probe() ? probe()() : detect_capslock_linux();
}

void set_caps_lock_probe(std::function<bool()> replacement)
{
    probe() = std::move(replacement);
}
