#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "session_base/view/impls/testView/TestServerConfig.h"

class TestViewServerHost;

// Starts the test server for a view and holds the start-up until a harness
// has started the client.
class TestUIServer
{
public:
    static const unsigned short kDefaultPort = 4050;

    // Starts the server thread (never joined) and returns once the harness
    // has sent START_APPLICATION; from then on the server is active. port is
    // "PORT" or "ADDRESS:PORT" ("[v6-address]:PORT"); empty gives port 4050.
    // Without an address the server listens on 127.0.0.1 only.
    static bool startTestUiServer(TestViewServerHost* view, const std::string& port,
                                  TestServerConfig config = default_test_server_config());

    // The endpoint a port text names; false when it names none (an address
    // that does not parse, a port above 65535). A port that is not a number
    // reads as 0: any free port.
    static bool listen_endpoint(const std::string& port, boost::asio::ip::tcp::endpoint& endpoint);

    // Stops serving and returns once the server thread has ended: a request
    // in progress is answered or abandoned first, and no request reaches the
    // view afterwards. For the view's end, before the view goes.
    static void stopTestUiServer();
    // True from stopTestUiServer() on: waits for a page give up.
    static bool stopping();

    // The port the server of this process listens on, once it does; waits
    // for it. 0 when the server could not listen.
    static unsigned short wait_for_bound_port();
};
