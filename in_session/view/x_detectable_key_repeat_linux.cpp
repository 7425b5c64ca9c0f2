#include "in_session/view/XDetectableKeyRepeat.h"

#include "session_base/log/ClientLog.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace
{
// The flag belongs to a client connection: it must be the toolkit's, the one
// its key events come from. Its Xlib face shares that connection.
Display* toolkitDisplay()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}
}  // namespace

XDetectableKeyRepeat::XDetectableKeyRepeat()
{
    Display* display = toolkitDisplay();
    if (!display)
        return;
    Bool supported = False;
    m_wasOn = XkbGetDetectableAutoRepeat(display, &supported) != False;
    m_on = XkbSetDetectableAutoRepeat(display, True, &supported) != False && supported;
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK,
               m_on ? "X key repeat comes as presses alone"
                    : "The X server repeats keys as releases and presses: a held key can look pressed again");
}

XDetectableKeyRepeat::~XDetectableKeyRepeat()
{
    if (!m_on || m_wasOn)
        return;
    if (Display* display = toolkitDisplay()) {
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display, False, &supported);
    }
}
