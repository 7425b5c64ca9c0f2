// A bare TLS client in a process of its own: it sends a broker the requests
// another client sent (the scripted broker's --capture file), connection by
// connection, and prints the milliseconds that took. Started fresh for each
// replay, it pays what any newly started TLS client pays, as the client does;
// with --warm-up it first makes one connection without requests (a session
// of its own, not resumed by the replay), so that the figure leaves out the
// process's first use of the TLS library.
//
//   bare_replay PORT CA_FILE CAPTURE_FILE [--warm-up]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/sign_in/BareTlsClient.h"
#include "tests/fixtures/broker/CapturedRequests.h"

int main(int argc, char** argv)
{
    const bool warm_up = argc == 5 && std::string(argv[4]) == "--warm-up";
    const int port = argc >= 4 ? std::atoi(argv[1]) : 0;
    if ((argc != 4 && !warm_up) || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: bare_replay PORT CA_FILE CAPTURE_FILE [--warm-up]\n");
        return 2;
    }
    try {
        const auto connections = scripted_broker::read_captured_requests(argv[3]);
        if (warm_up && !BareTlsClient(argv[2]).replay(static_cast<unsigned short>(port), {{}})) {
            std::fprintf(stderr, "bare_replay: the warm-up connection failed\n");
            return 1;
        }
        BareTlsClient client(argv[2]);
        const auto started = std::chrono::steady_clock::now();
        if (!client.replay(static_cast<unsigned short>(port), connections)) {
            std::fprintf(stderr, "bare_replay: the replay failed\n");
            return 1;
        }
        const auto took = std::chrono::steady_clock::now() - started;
        std::printf("%.3f\n", std::chrono::duration<double, std::milli>(took).count());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bare_replay: %s\n", failure.what());
        return 1;
    }
    return 0;
}
