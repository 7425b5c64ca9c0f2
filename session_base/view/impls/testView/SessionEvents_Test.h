#pragma once

#include "session_base/view/SessionEvents.h"

#include <functional>
#include <memory>

// The test view's session events: connection states and activity become the
// pages a harness sees, and the session windows' request handler is the one
// the view routes in-session requests to.
class SessionEvents_Test : public SessionEvents
{
public:
    using HandlerSetter = std::function<void(std::shared_ptr<InSessionListener>)>;

    // setHandler receives each handler change; empty for none.
    explicit SessionEvents_Test(HandlerSetter setHandler = HandlerSetter());

    void connectionStateChanged(int state) override;
    void activityChanged(bool active) override;
    void sessionRequestHandlerChanged(std::shared_ptr<InSessionListener> handler) override;

private:
    HandlerSetter m_setHandler;
};
