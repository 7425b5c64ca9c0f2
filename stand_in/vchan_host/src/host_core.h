// The host side of both ends of a channel: the function tables, the event
// delivery threads, the datagram path with its faults, and what is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "plugin_thread.h"
#include "vchan_host/vchan_host_test_control.h"
#include "vorix_vchan_clipboard.h"

namespace vchan_host {

struct EndState {
    Half half = Half::client;
    sVORIX_VCHAN_HOST_FUNCTIONS table{};
    void *context = nullptr;
    bool initialised = false;
    bool exited = false;

    vorix_vchan_connection_cback connection_callback = nullptr;
    void *connection_context = nullptr;
    vorix_vchan_channel_cback channel_callback = nullptr;
    void *channel_context = nullptr;
    bool open = false;

    std::deque<Datagram> inbound;
    std::deque<Datagram> before_open;  // arrived before this end opened the channel
    std::deque<Datagram> spread_waiting;
    bool data_event_queued = false;  // one queued data event covers every datagram behind it
    bool spread = false;

    unsigned sends = 0;
    unsigned fail_send_at = 0;
    int32_t fail_send_result = 0;
    struct ActiveFault {
        DatagramFault fault;
        unsigned seen = 0;
        unsigned applied = 0;
    };
    std::vector<ActiveFault> faults;
    std::deque<Datagram> held;
    std::optional<Datagram> reorder_held;

    std::optional<uint32_t> channel_state;
    int32_t max_size_result = 0;
    bool callbacks_during_exit = false;
    struct HoldUntilExit {
        DatagramMatch send_match;  // none: no send is held
        unsigned send_skip = 0;
        std::optional<std::string> log_text;
        bool exit_begun = false;
        unsigned waiting = 0;
    };
    HoldUntilExit hold_until_exit;

    std::vector<Datagram> sent;
    size_t sent_total = 0;
    std::vector<LogLine> log;
    std::vector<unsigned> calls;
    unsigned calls_after_exit = 0;

    std::deque<std::function<void()>> events;
    bool stop_delivery = false;
    bool delivering = false;
    std::thread deliverer;
};

class HostCore {
public:
    explicit HostCore(HostSettings settings);
    ~HostCore();

    // Where a half's datagrams go when they leave this process (relay);
    // without it they go to the other half here.
    std::function<void(Half from, const Datagram &)> external_route;

    bool load(const std::string &path);
    void unload();
    void *symbol(const char *name) const;
    const std::string &load_error() const { return m_load_error; }
    bool loaded() const { return m_library != nullptr; }

    int32_t init(Half half);
    int32_t exit(Half half);
    void raise_connection_event(Half half, uint32_t event, uint32_t state);
    void raise_channel_event(Half half, uint32_t event);
    void push_inbound(Half to, Datagram datagram);
    // Waits until every event raised so far has been handed to the plug-in.
    void drain_events(Half half);

    // Slot bodies, called by the per-end trampolines.
    int32_t register_connection(Half half, vorix_vchan_connection_cback callback, void *context, uint32_t *handle);
    int32_t unregister_connection(Half half, uint32_t handle);
    int32_t open_channel(Half half, vorix_vchan_channel_cback callback, void *context, uint32_t *channel);
    int32_t send(Half half, const void *datagram, uint32_t length);
    int32_t receive(Half half, void *buffer, uint32_t capacity, uint32_t *length);
    int32_t get_status(Half half, uint32_t *state, uint32_t *channel, uint32_t *connection);
    int32_t get_max_datagram_size(Half half, uint32_t *size);
    void log(Half half, uint32_t level, int32_t code, const char *text);
    void trap(Half half, unsigned slot);

    // Everything the control calls touch, under one lock.
    mutable std::mutex lock;
    mutable std::condition_variable recorded;
    uint64_t generation = 0;
    EndState ends[2];
    HostSettings settings;

    EndState &end(Half half) { return ends[static_cast<uint32_t>(half)]; }
    const EndState &end(Half half) const { return ends[static_cast<uint32_t>(half)]; }
    void note_locked() {
        ++generation;
        recorded.notify_all();
    }
    void record_call_locked(EndState &end, unsigned slot);

private:
    void start_delivery(EndState &end);
    void stop_delivery(EndState &end);
    void deliver_loop(EndState *end);
    void enqueue_locked(EndState &end, std::function<void()> event);
    void enqueue_channel_event_locked(EndState &end, uint32_t event);
    void enqueue_data_event_locked(EndState &end);
    void push_inbound_locked(EndState &end, Datagram datagram);
    void release_spread_locked(EndState &end);
    void apply_faults_locked(EndState &from, Datagram datagram, std::vector<Datagram> &out);
    bool holds_send_locked(EndState &from, const Datagram &datagram);
    bool holds_log_locked(EndState &end, const char *text);
    void wait_for_exit_locked(EndState &end, std::unique_lock<std::mutex> &hold);

    void *m_library = nullptr;
    std::string m_load_error;
    PluginThread m_plugin_thread;
};

// A wait of the host's without a time limit says now and then on standard
// error what it waits for, in the line the tests' own waits print: the host
// cannot use the tests' helpers, which sit above it.
constexpr std::chrono::seconds kReportEvery{30};
void report_still_waiting(const std::string &what, std::chrono::steady_clock::time_point since);

// The one core the trampolines reach.
HostCore *current_host_core();
void set_current_host_core(HostCore *core);
sVORIX_VCHAN_HOST_FUNCTIONS host_table_for(Half half);

}  // namespace vchan_host
