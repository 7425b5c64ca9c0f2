#pragma once

#include "session_base/view/impls/testView/TestServerConfig.h"

class TestViewServerHost;

// What every connection of one test server shares.
struct TestServerContext
{
    TestServerContext(TestViewServerHost& host, TestServerConfig config) : host(host), config(std::move(config)) {}

    TestViewServerHost& host;
    TestServerConfig config;
    // The response_trans_id of the next answer: one running count for all
    // connections (only the server thread touches it).
    int transaction_id = 1;
};
