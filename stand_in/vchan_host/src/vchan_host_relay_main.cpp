// vchan_host_relay: one end of a channel per process, the datagrams carried
// to the other end's process over TCP.
//
//   vchan_host_relay --half client|server --plugin PATH --listen|--connect 127.0.0.1:PORT
//                    [--x11-limits ANSWER_MS,STALL_MS,THRESHOLD] [--body-limit BYTES]
//
// --x11-limits hands the X11 time limits and transfer threshold to a plug-in
// built with them open to tests (vorix_vchan_clipboard_x11_test), so that a
// test's verdict never hangs on a real-time limit; --body-limit hands it a
// body limit, so that a test reaches the bounds with small contents.
//
// It prints "listening on HOST:PORT" once it listens, every log line of the
// plug-in, and "plug-in unloaded" at the end. It ends on SIGTERM or SIGINT
// (on Windows: Ctrl+C, or the end of its standard input), or when the other
// end goes away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "host_core.h"
#include "relay_stop.h"
#include "tcp_link.h"

namespace {

constexpr uint32_t kMaxFrame = 3096;

struct Options {
    vchan_host::Half half = vchan_host::Half::client;
    std::string plugin;
    bool listen = false;
    std::string host;
    uint16_t port = 0;
    bool set_x11_limits = false;
    uint32_t x11_limits[3] = {};
    uint32_t body_limit = 0;  // 0: the plug-in's own
};

bool parse_limits(const std::string &text, Options *options) {
    const char *at = text.c_str();
    for (int i = 0; i < 3; ++i) {
        char *end = nullptr;
        const unsigned long value = std::strtoul(at, &end, 10);
        if (end == at || value > UINT32_MAX || *end != (i < 2 ? ',' : '\0')) return false;
        options->x11_limits[i] = static_cast<uint32_t>(value);
        at = end + 1;
    }
    options->set_x11_limits = true;
    return true;
}

bool parse_address(const std::string &text, Options *options) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    options->host = text.substr(0, colon);
    char *end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != '\0' || port > 65535) return false;
    options->port = static_cast<uint16_t>(port);
    return true;
}

bool parse_options(int argc, char **argv, Options *options) {
    bool have_half = false, have_address = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--half" && (value == "client" || value == "server")) {
            options->half = value == "client" ? vchan_host::Half::client : vchan_host::Half::server;
            have_half = true;
        } else if (name == "--x11-limits") {
            if (!parse_limits(value, options)) return false;
        } else if (name == "--body-limit") {
            char *end = nullptr;
            const unsigned long bytes = std::strtoul(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || bytes == 0 || bytes > UINT32_MAX) return false;
            options->body_limit = static_cast<uint32_t>(bytes);
        } else if (name == "--plugin") {
            options->plugin = value;
        } else if (name == "--listen" || name == "--connect") {
            options->listen = name == "--listen";
            have_address = parse_address(value, options);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && have_half && have_address && !options->plugin.empty();
}

// What open_link returns when a stop signal came before the peer.
constexpr int kStoppedBeforePeer = -2;

// A connected socket, kStoppedBeforePeer, or -1 on an error it has printed.
int open_link(const Options &options) {
    std::string error;
    if (!options.listen) {
        const int socket = vchan_host::connect_to(options.host, options.port, &error);
        if (socket < 0) std::fprintf(stderr, "vchan_host_relay: cannot connect: %s\n", error.c_str());
        return socket;
    }
    uint16_t bound = 0;
    const int listener = vchan_host::listen_on(options.host, options.port, &bound, &error);
    if (listener < 0) {
        std::fprintf(stderr, "vchan_host_relay: cannot listen: %s\n", error.c_str());
        return -1;
    }
    std::printf("listening on %s:%u\n", options.host.c_str(), static_cast<unsigned>(bound));
    std::fflush(stdout);
    if (!vchan_host::wait_for_connection_or_stop(listener)) {
        vchan_host::close_socket(listener);
        std::fprintf(stderr, "vchan_host_relay: stopped before a peer connected\n");
        return kStoppedBeforePeer;
    }
    const int socket = vchan_host::accept_one(listener, &error);
    vchan_host::close_socket(listener);
    if (socket < 0) std::fprintf(stderr, "vchan_host_relay: cannot accept: %s\n", error.c_str());
    return socket;
}

void raise_connected(vchan_host::HostCore &core, vchan_host::Half half) {
    if (half == vchan_host::Half::client)
        core.raise_connection_event(half, VORIX_VCHAN_CONNECTION_EVENT_CONNECTED,
                                    VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
    else
        core.raise_connection_event(half, VORIX_VCHAN_CONNECTION_EVENT_OPEN_CONNECTION,
                                    VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse_options(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: vchan_host_relay --half client|server --plugin PATH --listen|--connect HOST:PORT"
                     " [--x11-limits ANSWER_MS,STALL_MS,THRESHOLD] [--body-limit BYTES]\n");
        return 2;
    }
    vchan_host::prepare_relay_stop();

    vchan_host::HostSettings settings;
    settings.echo_log = true;
    settings.capture_datagrams = false;
    vchan_host::HostCore core(settings);
    if (!core.load(options.plugin)) {
        std::fprintf(stderr, "vchan_host_relay: cannot load %s: %s\n", options.plugin.c_str(),
                     core.load_error().c_str());
        return 1;
    }
    if (options.set_x11_limits) {
        using set_limits_fn = void (*)(uint32_t, uint32_t, uint32_t);
        const auto set_limits = reinterpret_cast<set_limits_fn>(core.symbol("halv_clpbd_test_set_x11_limits"));
        if (set_limits == nullptr) {
            std::fprintf(stderr, "vchan_host_relay: %s does not take --x11-limits\n", options.plugin.c_str());
            return 2;
        }
        set_limits(options.x11_limits[0], options.x11_limits[1], options.x11_limits[2]);
    }
    if (options.body_limit != 0) {
        using set_body_limit_fn = void (*)(uint32_t);
        const auto set_body_limit =
            reinterpret_cast<set_body_limit_fn>(core.symbol("halv_clpbd_test_set_body_limit"));
        if (set_body_limit == nullptr) {
            std::fprintf(stderr, "vchan_host_relay: %s does not take --body-limit\n", options.plugin.c_str());
            return 2;
        }
        set_body_limit(options.body_limit);
    }
    const int socket = open_link(options);
    if (socket == kStoppedBeforePeer) return 0;
    if (socket < 0) return 1;
    core.external_route = [socket](vchan_host::Half, const vchan_host::Datagram &datagram) {
        vchan_host::send_frame(socket, datagram);
    };
    core.init(options.half);
    std::thread reader([&core, &options, socket] {
        vchan_host::Datagram datagram;
        while (vchan_host::receive_frame(socket, kMaxFrame, &datagram)) core.push_inbound(options.half, datagram);
        vchan_host::request_relay_stop();
    });
    raise_connected(core, options.half);

    vchan_host::wait_for_relay_stop();
    core.exit(options.half);
    vchan_host::shut_down(socket);
    reader.join();
    vchan_host::close_socket(socket);
    core.unload();
    std::printf("plug-in unloaded\n");
    std::fflush(stdout);
    return 0;
}
