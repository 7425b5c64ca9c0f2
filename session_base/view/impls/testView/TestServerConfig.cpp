#include "session_base/view/impls/testView/TestServerConfig.h"

#include <unistd.h>

#include "halv_event.h"

void end_test_client_process(int status)
{
    // The server thread ends the process on its own: the log is closed first
    // so that its last lines reach the file, then nothing else runs.
    halv_event_close();
    _exit(status);
}

TestServerConfig default_test_server_config()
{
    TestServerConfig config;
    config.end_process = end_test_client_process;
    return config;
}
