#pragma once

#include "in_session/model/Topology.h"
#include "vorix_client.h"

#include <memory>
#include <vector>

class IDisplay;
class IInSessionGUIListener;
class IMouseEventListener;
class SessionEvents;

// The session windows as the manager sees them. Operations marked "any
// thread" may be called from session-library threads; the GUI carries them
// to its own thread.
class IInSessionGUI
{
public:
    virtual ~IInSessionGUI() = default;

    virtual void setInSessionGUIListener(IInSessionGUIListener* listener) = 0;
    virtual void setMouseListener(IMouseEventListener* listener) = 0;
    virtual void setFullScreens(bool fullScreen) = 0;
    // Any thread. The GUI shares the displays; a display lives until the
    // manager and every window have let it go.
    virtual void setDisplays(std::vector<std::shared_ptr<IDisplay>> displays) = 0;
    virtual Topology desiredTopology() = 0;
    virtual bool hasKeyboardInterceptorTarget() = 0;
    // Any thread.
    virtual void setCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA& shape) = 0;
    // Any thread.
    virtual void setCursorVisibility(bool visible) = 0;
    // Any thread.
    virtual void setCursorLocation(unsigned displayId, int x, int y) = 0;
    virtual void scheduleDisconnect(int seconds) = 0;
    // Any thread.
    virtual void setPerformanceState(const sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA& state) = 0;
    virtual void showAboutInteraction() = 0;
    // Any thread.
    virtual void showReconnectingInteraction() = 0;
    // Any thread.
    virtual void closeReconnectingInteraction() = 0;
    // The view's session events hear what answers requests on these
    // windows; null takes it back from the events set before.
    virtual void setSessionEvents(SessionEvents* events) = 0;
    virtual Topology nativeTopology() const = 0;
    virtual void allowFocusStealing() = 0;
};
