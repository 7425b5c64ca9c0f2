// Test control of the stand-in channel-plug-in host: load a plug-in, start
// its halves, raise the host's events, bend the datagrams between the halves
// and read back every datagram, log line and slot call.
//
// One host per process at a time: the host functions handed to a plug-in are
// plain C functions without a context of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vchan_host {

enum class Half : uint32_t { client = 0, server = 1 };

inline Half peer_of(Half half) { return half == Half::client ? Half::server : Half::client; }
inline const char *half_name(Half half) { return half == Half::client ? "client" : "server"; }

struct LogLine {
    uint32_t level = 0;
    int32_t code = 0;
    std::string text;
};

struct HostSettings {
    uint32_t max_datagram_size = 3096;
    // Keep a copy of every datagram each half sends (benchmarks turn it off).
    bool capture_datagrams = true;
    // Print every log line of the plug-in on standard output.
    bool echo_log = false;
};

using Datagram = std::vector<uint8_t>;
using DatagramMatch = std::function<bool(const Datagram &)>;

DatagramMatch any_datagram();
// Datagrams whose header has this packet type.
DatagramMatch packet_type_is(uint32_t type);

enum class FaultKind {
    drop,
    duplicate,
    truncate,     // cut to `value` bytes
    rewrite_u32,  // write `value` little-endian at byte `offset`
    delay,        // hold until release_held()
    reorder,      // hold until the next datagram has passed
};

struct DatagramFault {
    FaultKind kind = FaultKind::drop;
    DatagramMatch match = any_datagram();
    uint32_t offset = 0;
    uint32_t value = 0;
    unsigned skip = 0;   // matching datagrams to let pass first
    unsigned times = 1;  // matching datagrams to change; 0 for all
};

class HostCore;

class Host {
public:
    explicit Host(const std::string &plugin_path, HostSettings settings = {});
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    bool loaded() const;
    const std::string &load_error() const;
    void *plugin_symbol(const char *name) const;
    template <class Function>
    Function plugin_function(const char *name) const {
        return reinterpret_cast<Function>(plugin_symbol(name));
    }

    int32_t init(Half half);
    // Stops the half's event delivery, calls its exit, and never calls it again.
    int32_t exit(Half half);
    // The connection events of a session that comes up: event 0 with state 1
    // to the client, event 1 to the server.
    void connect();
    void raise_connection_event(Half half, uint32_t event, uint32_t state);
    void raise_channel_event(Half half, uint32_t event);
    // Returns once every event raised so far has been handed to the half.
    void drain_events(Half half);

    void fail_send(Half from, unsigned nth, int32_t result = -1001);
    void add_fault(Half from, DatagramFault fault);
    void release_held(Half from);
    void inject(Half to, Datagram datagram);
    // The channel state the status function reports once the channel is open.
    void set_channel_state(Half half, uint32_t state);
    void fail_max_datagram_size(Half half, int32_t result);
    // Hand the half one datagram per data event, each only after the plug-in
    // found nothing more to read.
    void spread_deliveries(Half to, bool on);
    // While the half's exit unregisters its callback, call its callbacks.
    void raise_callbacks_during_exit(Half half, bool on);
    // Hold one call of the half, as a congested channel holds a send, until
    // the half's exit has begun (its exit unregisters its connection
    // callback); the call then goes on as usual. The send held is the one
    // after `skip` matching datagrams; the log call, the one with this text.
    // A hold has no time limit: however loaded the machine, the call goes on
    // only once exit has begun, and an exit that never begins shows as a
    // hold that says now and then on standard error that it still waits.
    void hold_send_until_exit(Half from, DatagramMatch match, unsigned skip = 0);
    void hold_log_until_exit(Half half, const std::string &text);
    // Calls of the half held now.
    unsigned held_calls(Half half) const;

    std::vector<Datagram> sent(Half from) const;
    size_t sent_count(Half from) const;
    std::vector<LogLine> log(Half half) const;
    size_t count_log(Half half, const std::string &text) const;
    std::vector<unsigned> slot_calls(Half half) const;
    unsigned calls_after_exit(Half half) const;

    // Waits until the condition holds, without a time limit of its own (a
    // test that truly hangs is ended by its runner's timeout); true once it
    // does. The condition is checked again whenever the host records
    // something, and now and then besides, for conditions on the plug-in's
    // own state; a wait that goes on names `what` on standard error.
    bool wait_until(const std::function<bool()> &condition,
                    const std::string &what = "a condition on what the host records") const;
    bool wait_for_log(Half half, const std::string &text, size_t times = 1) const;
    bool wait_for_sent(Half from, size_t count) const;

private:
    std::unique_ptr<HostCore> m_core;
};

}  // namespace vchan_host
