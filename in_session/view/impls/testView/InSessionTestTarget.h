#pragma once

#include "in_session/model/Topology.h"

#include <QByteArray>
#include <QRect>

class QObject;
class QWidget;

// What the in-session test handler reads and does on the session windows.
// Every member runs on the GUI thread: the handler carries each call there.
// The actions (menu, move, resize, mouse relay, cursor) only start work; the
// window acts on it queued, after the harness has its answer.
class InSessionTestTarget
{
public:
    enum class MenuAction
    {
        Quit,
        About,
        Disconnect,
        EnableFullScreen,
        DisableFullScreen,
        SendCtrlAltDel,
    };

    virtual ~InSessionTestTarget() = default;

    // The object the handler's hand-overs are queued to; it lives on the GUI
    // thread, and with it go the hand-overs not yet run.
    virtual QObject* guiContext() = 0;
    virtual int windowCount() const = 0;
    // Null for an index outside the window list.
    virtual QWidget* window(int index) const = 0;
    virtual int menuBarHeight(int index) const = 0;
    // The local monitors, or the artificial layout once one is set.
    virtual Topology clientTopology() const = 0;
    // False when nothing knows the host's layout (no GUI listener).
    virtual bool hostTopology(Topology& layout) const = 0;
    virtual unsigned artificialDisplayCount() const = 0;
    virtual void addArtificialDisplay(const Topology::DisplayInfo& display) = 0;

    virtual void triggerMenu(MenuAction action) = 0;
    // Cancels a reconnection in progress as the window's disconnect does.
    virtual void disconnectWindow0() = 0;
    virtual void moveWindow(int x, int y) = 0;
    virtual void resizeWindow(int width, int height) = 0;
    // buttons in the relay's mask: 1 left, 2 middle, 4 right.
    virtual void relayMouse(int display, int x, int y, int wheel, unsigned buttons) = 0;
    virtual void placeCursor(unsigned display, int x, int y) = 0;
    // The rectangle of window `display` in its own coordinates as PNG;
    // empty when nothing could be grabbed.
    virtual QByteArray snapshot(int display, const QRect& rectangle) = 0;
};
