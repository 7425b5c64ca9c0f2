#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

// The limits and periods of the test server. The defaults are the production
// values; tests shorten them.
struct TestServerConfig
{
    // One look at the pending page per period.
    std::chrono::milliseconds period{25};
    // Looks per wait before the client gives up and ends with status 1
    // (2402 x 25 ms, about a minute).
    int max_looks = 2402;
    // A request body above this closes the connection that sent it.
    std::uint32_t max_body_bytes = 1024u * 1024u;
    // Answers waiting for one harness that does not read them; past this the
    // harness is disconnected, so that it never holds up the others.
    std::size_t max_queued_bytes = 16u * 1024u * 1024u;
    // Wait before accepting again after an accept failed (too many open files).
    std::chrono::milliseconds accept_retry_pause{100};
    // Told of each failed accept, on the server thread (tests wait on it).
    std::function<void()> accept_failed;
    // Ends the process with the given status; never returns in production.
    std::function<void(int)> end_process;
};

// Closes the event log, then ends the process at once with the status.
[[noreturn]] void end_test_client_process(int status);

TestServerConfig default_test_server_config();
