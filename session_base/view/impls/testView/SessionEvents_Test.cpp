/*
 * Turns session events into pages for the harness through the notify functions, and passes request
 * handlers, an empty one included, to the callback given at construction; without a callback they
 * are dropped.
 */
#include "session_base/view/impls/testView/SessionEvents_Test.h"

#include "session_base/view/impls/testView/TestServerNotice.h"

SessionEvents_Test::SessionEvents_Test(HandlerSetter setHandler) : m_setHandler(std::move(setHandler)) {}

void SessionEvents_Test::connectionStateChanged(int state)
{
    notifyTestServerOfConnectionState(state);
}

void SessionEvents_Test::activityChanged(bool active)
{
    notifyTestServerOfActivity(active);
}

void SessionEvents_Test::sessionRequestHandlerChanged(std::shared_ptr<InSessionListener> handler)
{
    if (m_setHandler)
        m_setHandler(std::move(handler));
}
