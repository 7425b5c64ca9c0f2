// The session's clipboard channel. The real library loads the clipboard
// channel plug-in into the client's process and carries its channel to the
// host's agent, which runs the plug-in's server half on the remote desktop.
// The stand-in does so where the environment names the plug-in
// (VORIX_STANDIN_CLIPBOARD_PLUGIN, a path) and the agent
// (VORIX_STANDIN_CLIPBOARD_AGENT, a loopback HOST:PORT where a
// vchan_host_relay --half server listens): it runs the client half for the
// session's life and carries its datagrams over TCP.
#pragma once

#include <memory>
#include <thread>

namespace vchan_host {
class HostCore;
}

namespace vorix_standin {

class ClipboardChannel {
public:
    // Null where the environment names none, or the channel cannot start
    // (logged); a session goes on without it.
    static std::unique_ptr<ClipboardChannel> open_from_environment();
    ~ClipboardChannel();
    ClipboardChannel(const ClipboardChannel&) = delete;
    ClipboardChannel& operator=(const ClipboardChannel&) = delete;

private:
    ClipboardChannel(std::unique_ptr<vchan_host::HostCore> core, int socket);

    std::unique_ptr<vchan_host::HostCore> m_core;
    int m_socket;
    std::thread m_reader;
};

}  // namespace vorix_standin
