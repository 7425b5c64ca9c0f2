/*
 * Runs the client half of a plug-in inside this process and carries its datagrams over a TCP
 * socket to an agent. open_from_environment checks the settings, loads the plug-in and connects
 * before it builds the object, so a failure in those steps yields null. Outgoing datagrams pass
 * through external_route to the socket, and a reader thread pushes incoming ones into the core.
 * The destructor takes this apart in an order that the thread depends on.
 */
#include "stand_in/vorix_session/src/clipboard_channel.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "stand_in/vchan_host/src/host_core.h"
#include "stand_in/vchan_host/src/tcp_link.h"
#include "stand_in/vorix_session/src/standin_log.h"
#include "stand_in/vorix_session/src/target_address.h"

namespace vorix_standin {
namespace {

constexpr uint32_t kMaxFrame = 3096;

// A loopback HOST:PORT, as every address the stand-in reaches.
bool read_agent(const char* text, TargetAddress& address) {
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr) return false;
    sHALV_VORIX_CLIENT_TARGET target{};
    const size_t host_size = static_cast<size_t>(colon - text);
    // Both parts must leave room for a final zero; memcpy adds none, so the host's comes from the
    // zeroed target.
    if (host_size >= sizeof target.ip_address || std::strlen(colon + 1) >= sizeof target.port) return false;
    std::memcpy(target.ip_address, text, host_size);
    std::strcpy(target.port, colon + 1);
    return read_target_address(target, address) == TargetProblem::None;
}

}  // namespace

std::unique_ptr<ClipboardChannel> ClipboardChannel::open_from_environment() {
    const char* plugin = std::getenv("VORIX_STANDIN_CLIPBOARD_PLUGIN");
    const char* agent = std::getenv("VORIX_STANDIN_CLIPBOARD_AGENT");
    if (plugin == nullptr || agent == nullptr || *plugin == '\0') return nullptr;
    TargetAddress address;
    if (!read_agent(agent, address)) {
        log_line(1, "Clipboard channel: the agent's address is not a loopback HOST:PORT");
        return nullptr;
    }
    vchan_host::HostSettings settings;
    settings.echo_log = true;
    settings.capture_datagrams = false;
    auto core = std::make_unique<vchan_host::HostCore>(settings);
    if (!core->load(plugin)) {
        log_line(1, "Clipboard channel: the plug-in was not loaded: %s", core->load_error().c_str());
        return nullptr;
    }
    std::string error;
    const int socket = vchan_host::connect_to(address.host, address.port, &error);
    if (socket < 0) {
        log_line(1, "Clipboard channel: the agent was not reached: %s", error.c_str());
        return nullptr;
    }
    log_line(2, "Clipboard channel: the plug-in's client half runs, its channel to the agent at %s", agent);
    return std::unique_ptr<ClipboardChannel>(new ClipboardChannel(std::move(core), socket));
}

ClipboardChannel::ClipboardChannel(std::unique_ptr<vchan_host::HostCore> core, int socket)
    : m_core(std::move(core)), m_socket(socket) {
    const int link = m_socket;
    // The route is in place before init starts the client half.
    m_core->external_route = [link](vchan_host::Half, const vchan_host::Datagram& datagram) {
        vchan_host::send_frame(link, datagram);
    };
    m_core->init(vchan_host::Half::client);
    // The thread holds the bare core pointer and socket number, so both must outlive it.
    vchan_host::HostCore* host = m_core.get();
    m_reader = std::thread([host, link] {
        vchan_host::Datagram datagram;
        while (vchan_host::receive_frame(link, kMaxFrame, &datagram))
            host->push_inbound(vchan_host::Half::client, datagram);
    });
    m_core->raise_connection_event(vchan_host::Half::client, VORIX_VCHAN_CONNECTION_EVENT_CONNECTED,
                                   VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
}

ClipboardChannel::~ClipboardChannel() {
    m_core->exit(vchan_host::Half::client);
    // The reader leaves its loop only when receive_frame fails, so the socket is shut down before
    // the join. It is closed after the join, so that its number cannot be reused while the thread
    // still reads from it.
    vchan_host::shut_down(m_socket);
    m_reader.join();
    vchan_host::close_socket(m_socket);
    m_core->unload();
}

}  // namespace vorix_standin
