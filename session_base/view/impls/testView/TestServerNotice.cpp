/*
 * Turns connection states and activity changes into page kinds and publishes each as the new
 * pending page. Both notify functions return early while the test server is inactive, so session
 * code can call them without asking first.
 */
#include "session_base/view/impls/testView/TestServerNotice.h"

#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"
#include "session_base/view/impls/testView/ResponseStatus.h"

TestViewCmd::Response::ResponseType connection_page(int state)
{
    switch (state) {
    case 0:
        return TestViewCmd::Response::IN_SESSION_VIEW_DISCONNECTED;
    case 1:
        return TestViewCmd::Response::IN_SESSION_VIEW_ACTIVE;
    // Both states give one page, so a harness cannot tell 2 from 3.
    case 2:
    case 3:
        return TestViewCmd::Response::IN_SESSION_VIEW_RECONNECTING;
    default:
        // The state came from the session library: the harness is told
        // that something unexpected happened, the client carries on.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "notifyTestServerOfConnectionState: unexpected connection state %d", state);
        return TestViewCmd::Response::UNEXPECTED_STATE;
    }
}

void notifyTestServerOfConnectionState(int state)
{
    if (!TestViewServer::is_active())
        return;
    using ResponseStatus = TestViewServer::ResponseStatus;
    // The null interaction marks a page of the session code. An unexpected state, say 7, is
    // published too.
    ResponseStatus::Set(ResponseStatus::create_response(connection_page(state), nullptr), nullptr);
}

void notifyTestServerOfActivity(bool active)
{
    if (!TestViewServer::is_active())
        return;
    using ResponseStatus = TestViewServer::ResponseStatus;
    // Replaces a connection page still pending, as the slot holds only one.
    ResponseStatus::Set(ResponseStatus::create_response(active ? TestViewCmd::Response::IN_SESSION_VIEW_ACTIVE
                                                               : TestViewCmd::Response::IN_SESSION_VIEW,
                                                        nullptr),
                        nullptr);
}
