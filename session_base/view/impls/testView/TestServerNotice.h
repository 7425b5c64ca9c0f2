#pragma once

#include "Tools/testview_client/testviewcmd.pb.h"

// The page a test harness sees for a connection state: 53 for 0, 52 for 1,
// 54 for 2 and 3. Any other state is logged and gives UNEXPECTED_STATE (3).
TestViewCmd::Response::ResponseType connection_page(int state);

// Publishes that page when a test harness drives the client; nothing
// otherwise.
void notifyTestServerOfConnectionState(int state);

// Publishes IN_SESSION_VIEW_ACTIVE while keyboard and mouse reach the host,
// IN_SESSION_VIEW once they no longer do, when a test harness drives the
// client; nothing otherwise.
void notifyTestServerOfActivity(bool active);
