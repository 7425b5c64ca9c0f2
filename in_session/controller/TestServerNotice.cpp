/*
 * Tells the test harness which session page fits a connection state: the state is mapped to a
 * response type, which goes into a response for the test server. Without an active test server
 * nothing is mapped or logged.
 */
#include "in_session/controller/TestServerNotice.h"

#include "in_session/model/InSessionLog.h"
#include "session_base/view/impls/testView/ResponseStatus.h"

TestViewCmd::Response::ResponseType connection_page(int state)
{
    switch (state) {
    case 0:
        return TestViewCmd::Response::IN_SESSION_VIEW_DISCONNECTED;
    case 1:
        return TestViewCmd::Response::IN_SESSION_VIEW_ACTIVE;
    // Both states give the reconnecting page, so the harness cannot tell 2 from 3.
    case 2:
    case 3:
        return TestViewCmd::Response::IN_SESSION_VIEW_RECONNECTING;
    default:
        // The state came from the session library: the harness is told
        // that something unexpected happened, the client carries on.
        in_session_log(kInSessionLogClient, 1, kInSessionRcFailure,
                       "notifyTestServerOfConnectionState: unexpected connection state %d", state);
        return TestViewCmd::Response::UNEXPECTED_STATE;
    }
}

void notifyTestServerOfConnectionState(int state)
{
    if (!TestViewServer::is_active())
        return;
    using ResponseStatus = TestViewServer::ResponseStatus;
    ResponseStatus::Set(ResponseStatus::create_response(connection_page(state), nullptr), nullptr);
}
