#pragma once

// The test server's process-wide switches. Production code asks is_active()
// before it publishes a page for a test harness, so that it does nothing
// unless the test view is in use and a harness has started the client.
class TestViewServer
{
public:
    class ResponseStatus;
    class TestViewServerImpl;

    static bool is_active();
    static void set_active(bool active);
};
