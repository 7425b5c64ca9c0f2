#pragma once

#include <memory>

class InSessionListener;

// What a view hears of a running session, for a view that wants to know
// (the test view tells a harness). The session code reaches the view only
// through this; a view that wants nothing hands out none.
class SessionEvents
{
public:
    virtual ~SessionEvents() = default;

    // Any thread. The session library's connection state: 0 unconnected,
    // 1 connected, 2 congested, 3 reconnecting; any other value as reported.
    virtual void connectionStateChanged(int state) = 0;
    // Any thread. The library's report that keyboard and mouse reach the
    // host (true) or no longer do.
    virtual void activityChanged(bool active) = 0;
    // GUI thread. What answers a harness's requests on the session windows
    // while they are open; null once they close. A request in flight keeps
    // the handler it reached.
    virtual void sessionRequestHandlerChanged(std::shared_ptr<InSessionListener> handler) = 0;
};
