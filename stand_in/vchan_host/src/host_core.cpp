/*
 * Carries the calls, events and datagrams between a plug-in and the two ends of its channel. The
 * plug-in's calls land in the slot bodies here, which record the call under one lock and then act
 * on the state of that end. A datagram goes from send through the faults into the other end's
 * inbound queue, a data event announces it, and receive takes it out. Each end has a delivery
 * thread that hands over its events one by one. Callbacks and the plug-in's init and exit run with
 * the lock released, because they may call slots, which take it.
 */
#include "host_core.h"

#include <cstdio>
#include <cstring>

#include "plugin_library.h"

namespace vchan_host {

namespace {

// The slot bodies do not look at a handle that is passed back; the end is known from the table the
// call came through. Registrations get 0x11 and 0x12, the connection 0x21, the channels 0x31 and
// 0x32.
constexpr uint32_t kConnectionHandle = 0x21;
// get_status reports 1 until open_channel has run, then 3 unless a test has set another state.
constexpr uint32_t kStateBeforeOpen = 1;
constexpr uint32_t kStateOpen = 3;

uint32_t registration_handle_of(Half half) { return 0x11 + static_cast<uint32_t>(half); }
uint32_t channel_handle_of(Half half) { return 0x31 + static_cast<uint32_t>(half); }

// Writes little-endian and stops at the end of the datagram, so a rewrite never makes it longer:
// offset 10 in a 12-byte datagram changes just bytes 10 and 11, to the low half of the value.
void put_u32(Datagram &datagram, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4 && offset + i < datagram.size(); ++i)
        datagram[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Seconds are rounded down, so a wait of 30.9 s shows as 30.
void report_still_waiting(const std::string &what, std::chrono::steady_clock::time_point since) {
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since);
    std::fprintf(stderr, "[ waiting  ] still waiting for %s after %lld s\n", what.c_str(),
                 static_cast<long long>(waited.count()));
    std::fflush(stderr);
}

DatagramMatch any_datagram() {
    return [](const Datagram &) { return true; };
}

// Reads bytes 8 to 11 as a little-endian number, so 02 00 00 00 matches type 2. A datagram shorter
// than 12 bytes matches no type. Each byte is widened to unsigned first, so the shift by 24 cannot
// run into a sign bit.
DatagramMatch packet_type_is(uint32_t type) {
    return [type](const Datagram &datagram) {
        return datagram.size() >= 12 && (uint32_t(datagram[8]) | uint32_t(datagram[9]) << 8 |
                                          uint32_t(datagram[10]) << 16 | uint32_t(datagram[11]) << 24) == type;
    };
}

// The core publishes itself last, once both tables are filled. The slot functions reach it through
// that global pointer, so it must be set before plug-in code runs.
HostCore::HostCore(HostSettings host_settings) : settings(host_settings) {
    ends[0].half = Half::client;
    ends[1].half = Half::server;
    ends[0].table = host_table_for(Half::client);
    ends[1].table = host_table_for(Half::server);
    set_current_host_core(this);
}

// The order matters: the exit calls still need the loaded library and the published core, and a
// delivery thread may be inside plug-in code until it is joined. The library can go only after
// that.
HostCore::~HostCore() {
    for (EndState &each : ends)
        if (each.initialised && !each.exited) exit(each.half);
    for (EndState &each : ends) stop_delivery(each);
    unload();
    // A core created later may have taken this place; its pointer is then left alone.
    if (current_host_core() == this) set_current_host_core(nullptr);
}

bool HostCore::load(const std::string &path) {
    m_library = open_plugin_library(path, &m_load_error);
    return m_library != nullptr;
}

// The destructor also comes here after a failed load, with a null handle. Clearing the handle
// makes loaded() false.
void HostCore::unload() {
    close_plugin_library(m_library);
    m_library = nullptr;
}

void *HostCore::symbol(const char *name) const { return find_plugin_symbol(m_library, name); }

// Event delivery is started and the flags are reset before the plug-in is called, since it may
// register callbacks or open its channel from inside init. If the export is not found, the result
// is 0 and the half stays untouched.
int32_t HostCore::init(Half half) {
    const char *name = half == Half::client ? "vorix_vchan_plugin_client_init" : "vorix_vchan_plugin_server_init";
    auto init_function = reinterpret_cast<vorix_vchan_plugin_init_fn>(symbol(name));
    if (init_function == nullptr) return 0;
    EndState &state = end(half);
    start_delivery(state);
    {
        std::lock_guard<std::mutex> hold(lock);
        state.initialised = true;
        // A half can be started again after its exit. While this flag is set, its events and
        // datagrams are dropped.
        state.exited = false;
        state.open = false;
        // Left over from an earlier exit, this would keep a new hold from taking effect.
        state.hold_until_exit.exit_begun = false;
    }
    void *context = nullptr;
    int32_t result = 0;
    m_plugin_thread.run([&] { result = init_function(&state.table, nullptr, &context); });
    std::lock_guard<std::mutex> hold(lock);
    // Kept for the exit call, which hands it back to the plug-in.
    state.context = context;
    note_locked();
    return result;
}

// Joins the delivery thread, calls the plug-in's exit and then marks the half as exited. The mark
// comes last so that slot calls made from inside exit are not counted as calls after it.
int32_t HostCore::exit(Half half) {
    const char *name = half == Half::client ? "vorix_vchan_plugin_client_exit" : "vorix_vchan_plugin_server_exit";
    auto exit_function = reinterpret_cast<vorix_vchan_plugin_exit_fn>(symbol(name));
    EndState &state = end(half);
    // No event reaches the plug-in once its exit has been called.
    stop_delivery(state);
    int32_t result = 0;
    if (exit_function != nullptr) m_plugin_thread.run([&] { result = exit_function(state.context); });
    std::lock_guard<std::mutex> hold(lock);
    state.exited = true;
    // unregister_connection sets this too. Here it covers an exit that never unregisters, so that
    // a held call still goes on.
    state.hold_until_exit.exit_begun = true;
    state.open = false;
    state.connection_callback = nullptr;
    state.channel_callback = nullptr;
    note_locked();
    return result;
}

// An earlier thread is joined first, because assigning to a std::thread that is still joinable
// terminates the process. Events raised before init are thrown away here.
void HostCore::start_delivery(EndState &state) {
    stop_delivery(state);
    std::lock_guard<std::mutex> hold(lock);
    state.stop_delivery = false;
    state.data_event_queued = false;
    state.events.clear();
    state.deliverer = std::thread(&HostCore::deliver_loop, this, &state);
}

// Drops queued events but lets a running one finish, as the join waits for it. Call it without the
// lock, which the loop needs in order to end, and not from the delivery thread itself. A second
// call finds nothing to join.
void HostCore::stop_delivery(EndState &state) {
    {
        std::lock_guard<std::mutex> hold(lock);
        state.stop_delivery = true;
        // The event that would have cleared this flag is dropped with the queue. Left set, it
        // would keep later data events from being queued.
        state.data_event_queued = false;
        state.events.clear();
        recorded.notify_all();
    }
    if (state.deliverer.joinable()) state.deliverer.join();
}

// One thread takes the events in the order they were queued, so callbacks from one queue never
// overlap.
void HostCore::deliver_loop(EndState *state) {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        recorded.wait(hold, [&] { return state->stop_delivery || !state->events.empty(); });
        if (state->stop_delivery) return;
        std::function<void()> event = std::move(state->events.front());
        state->events.pop_front();
        // Covers the time when the queue is already empty but its last event still runs;
        // drain_events checks both.
        state->delivering = true;
        hold.unlock();
        event();
        hold.lock();
        state->delivering = false;
        note_locked();
    }
}

// The caller holds the lock. Events for a stopped or exited half are dropped silently.
void HostCore::enqueue_locked(EndState &state, std::function<void()> event) {
    if (state.stop_delivery || state.exited) return;
    state.events.push_back(std::move(event));
    recorded.notify_all();
}

// The callback is looked up at delivery, not when the event is queued. An event raised before the
// channel opens still arrives if the half has opened it by then, and is dropped if not.
void HostCore::enqueue_channel_event_locked(EndState &state, uint32_t event) {
    enqueue_locked(state, [this, &state, event] {
        vorix_vchan_channel_cback callback;
        void *context;
        {
            std::lock_guard<std::mutex> hold(lock);
            callback = state.channel_callback;
            context = state.channel_context;
        }
        if (callback != nullptr) callback(context, channel_handle_of(state.half), event, 0);
    });
}

void HostCore::raise_connection_event(Half half, uint32_t event, uint32_t connection_state) {
    std::lock_guard<std::mutex> hold(lock);
    EndState &state = end(half);
    enqueue_locked(state, [this, &state, event, connection_state] {
        vorix_vchan_connection_cback callback;
        void *context;
        {
            std::lock_guard<std::mutex> hold(lock);
            callback = state.connection_callback;
            context = state.connection_context;
        }
        // The callback gets a pointer to this copy, which is gone once the callback returns.
        uint32_t reported = connection_state;
        if (callback != nullptr) callback(context, kConnectionHandle, event, &reported);
    });
}

void HostCore::raise_channel_event(Half half, uint32_t event) {
    std::lock_guard<std::mutex> hold(lock);
    enqueue_channel_event_locked(end(half), event);
}

// Also returns when delivery is stopped, since the remaining events have then been dropped.
void HostCore::drain_events(Half half) {
    std::unique_lock<std::mutex> hold(lock);
    EndState &state = end(half);
    recorded.wait(hold, [&] { return state.stop_delivery || (state.events.empty() && !state.delivering); });
}

void HostCore::push_inbound(Half to, Datagram datagram) {
    std::lock_guard<std::mutex> hold(lock);
    push_inbound_locked(end(to), std::move(datagram));
}

// Picks where a datagram waits: before_open until the channel opens, spread_waiting when
// deliveries are spread, otherwise inbound with a data event. An exited half gets nothing.
void HostCore::push_inbound_locked(EndState &state, Datagram datagram) {
    if (state.exited) return;
    // A channel end hears of data only after it has heard that it is open.
    if (!state.open) {
        state.before_open.push_back(std::move(datagram));
        return;
    }
    if (state.spread) {
        state.spread_waiting.push_back(std::move(datagram));
        // Of three datagrams pushed in a row, the first goes on to inbound and two wait. Each
        // receive that finds inbound empty then moves one more.
        if (state.inbound.empty()) release_spread_locked(state);
        return;
    }
    state.inbound.push_back(std::move(datagram));
    enqueue_data_event_locked(state);
}

// Five datagrams that arrive before the event runs share one data event, so the plug-in has to
// read until receive returns 1.
void HostCore::enqueue_data_event_locked(EndState &state) {
    if (state.data_event_queued) return;
    state.data_event_queued = true;
    enqueue_locked(state, [this, &state] {
        vorix_vchan_channel_cback callback;
        void *context;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Cleared before the callback, so that a datagram arriving while the plug-in reads
            // queues a new event; otherwise it could stay unread.
            state.data_event_queued = false;
            callback = state.channel_callback;
            context = state.channel_context;
        }
        if (callback != nullptr) callback(context, channel_handle_of(state.half), VORIX_VCHAN_CHANNEL_EVENT_DATA, 0);
    });
}

void HostCore::release_spread_locked(EndState &state) {
    if (state.spread_waiting.empty()) return;
    state.inbound.push_back(std::move(state.spread_waiting.front()));
    state.spread_waiting.pop_front();
    enqueue_data_event_locked(state);
}

// Each slot body calls this before it does its work, so the list keeps the order of entry and
// includes calls that then fail or are held.
void HostCore::record_call_locked(EndState &state, unsigned slot) {
    state.calls.push_back(slot);
    if (state.exited) ++state.calls_after_exit;
    note_locked();
}

// A half has one connection callback; a later registration replaces it.
int32_t HostCore::register_connection(Half half, vorix_vchan_connection_cback callback, void *context,
                                      uint32_t *handle) {
    std::lock_guard<std::mutex> hold(lock);
    EndState &state = end(half);
    record_call_locked(state, 1);
    state.connection_callback = callback;
    state.connection_context = context;
    if (handle != nullptr) *handle = registration_handle_of(half);
    return 0;
}

// Copies the callbacks before clearing the connection one, so that with
// raise_callbacks_during_exit they can still be called, on the calling thread and before this
// function returns.
int32_t HostCore::unregister_connection(Half half, uint32_t) {
    vorix_vchan_connection_cback connection_callback;
    vorix_vchan_channel_cback channel_callback;
    void *connection_context;
    void *channel_context;
    bool race;
    {
        std::lock_guard<std::mutex> hold(lock);
        EndState &state = end(half);
        // This also wakes a held call. It cannot check exit_begun until the lock is released
        // below, and by then the flag is true.
        record_call_locked(state, 2);
        connection_callback = state.connection_callback;
        connection_context = state.connection_context;
        channel_callback = state.channel_callback;
        channel_context = state.channel_context;
        race = state.callbacks_during_exit;
        state.connection_callback = nullptr;
        // The plug-in is leaving: a call held for it goes on.
        state.hold_until_exit.exit_begun = true;
    }
    if (!race) return 0;
    // A host thread that was already on its way into the plug-in.
    uint32_t connected = VORIX_VCHAN_CONNECTION_STATE_CONNECTED;
    // Each half gets the same connection event that Host::connect raises for it.
    const uint32_t event =
        half == Half::client ? VORIX_VCHAN_CONNECTION_EVENT_CONNECTED : VORIX_VCHAN_CONNECTION_EVENT_OPEN_CONNECTION;
    if (connection_callback != nullptr) connection_callback(connection_context, kConnectionHandle, event, &connected);
    if (channel_callback != nullptr) {
        channel_callback(channel_context, channel_handle_of(half), VORIX_VCHAN_CHANNEL_EVENT_OPENED, 0);
        channel_callback(channel_context, channel_handle_of(half), VORIX_VCHAN_CHANNEL_EVENT_DATA, 0);
    }
    return 0;
}

int32_t HostCore::open_channel(Half half, vorix_vchan_channel_cback callback, void *context, uint32_t *channel) {
    std::lock_guard<std::mutex> hold(lock);
    EndState &state = end(half);
    record_call_locked(state, 3);
    state.channel_callback = callback;
    state.channel_context = context;
    // Must be true before the loop below, or push_inbound_locked would park the datagrams again.
    state.open = true;
    if (channel != nullptr) *channel = channel_handle_of(half);
    // Queued ahead of the parked datagrams: two early ones give one opened event and then one data
    // event.
    enqueue_channel_event_locked(state, VORIX_VCHAN_CHANNEL_EVENT_OPENED);
    std::deque<Datagram> waiting;
    waiting.swap(state.before_open);
    for (Datagram &datagram : waiting) push_inbound_locked(state, std::move(datagram));
    return 0;
}

// At most one fault changes a datagram: the first, in the order added, that has uses left, matches
// and is past its skip count. A dropped or held datagram adds nothing to out, a duplicated one
// adds two entries.
void HostCore::apply_faults_locked(EndState &from, Datagram datagram, std::vector<Datagram> &out) {
    for (auto &active : from.faults) {
        const DatagramFault &fault = active.fault;
        if (fault.times != 0 && active.applied >= fault.times) continue;
        if (!fault.match(datagram)) continue;
        // With skip 1 and times 1, the first match finds seen at 0 and passes, the second finds 1
        // and is changed, and the third is turned away by the times check.
        if (active.seen++ < fault.skip) continue;
        ++active.applied;
        switch (fault.kind) {
        case FaultKind::drop:
            return;
        case FaultKind::duplicate:
            out.push_back(datagram);
            out.push_back(std::move(datagram));
            return;
        case FaultKind::truncate:
            // Only shortens: value 8 cuts 20 bytes to 8 and leaves a 5-byte datagram as it is.
            if (datagram.size() > fault.value) datagram.resize(fault.value);
            break;
        case FaultKind::rewrite_u32:
            put_u32(datagram, fault.offset, fault.value);
            break;
        case FaultKind::delay:
            from.held.push_back(std::move(datagram));
            return;
        case FaultKind::reorder:
            from.reorder_held = std::move(datagram);
            return;
        }
        // Leaves the loop over the faults, so later faults do not see the changed datagram.
        break;
    }
    out.push_back(std::move(datagram));
    // The held datagram follows the one that has just passed: A held, then B sent, goes out as B,
    // A.
    if (from.reorder_held) {
        out.push_back(std::move(*from.reorder_held));
        from.reorder_held.reset();
    }
}

// With skip 2, two matches pass and the third is held. The matcher is then cleared, so one request
// holds one send.
bool HostCore::holds_send_locked(EndState &from, const Datagram &datagram) {
    EndState::HoldUntilExit &hold = from.hold_until_exit;
    if (!hold.send_match || hold.exit_begun || !hold.send_match(datagram)) return false;
    if (hold.send_skip > 0) {
        --hold.send_skip;
        return false;
    }
    hold.send_match = nullptr;
    return true;
}

// The whole text must be equal, and the request is used up by the first line that fits.
bool HostCore::holds_log_locked(EndState &state, const char *text) {
    EndState::HoldUntilExit &hold = state.hold_until_exit;
    if (!hold.log_text || hold.exit_begun || text == nullptr || *hold.log_text != text) return false;
    hold.log_text.reset();
    return true;
}

// Waits with the lock released, so the half's other calls and its exit go on.
void HostCore::wait_for_exit_locked(EndState &state, std::unique_lock<std::mutex> &hold) {
    EndState::HoldUntilExit &until = state.hold_until_exit;
    // Counted and announced, so that a test can wait for held_calls to rise before it calls exit.
    ++until.waiting;
    note_locked();
    const auto since = std::chrono::steady_clock::now();
    // wait_for returns false when 30 seconds have passed and exit has not begun; the loop then
    // reports and waits again.
    while (!recorded.wait_for(hold, kReportEvery, [&] { return until.exit_begun; }))
        report_still_waiting(std::string("the ") + half_name(state.half) +
                                 " half's exit to begin, which a call the host holds waits for",
                             since);
    --until.waiting;
    note_locked();
}

// A planned failure comes before the size check, and both return before the datagram is counted or
// captured. The captured copy is what the plug-in handed over, before faults change or drop it.
int32_t HostCore::send(Half half, const void *bytes, uint32_t length) {
    std::vector<Datagram> out;
    {
        std::unique_lock<std::mutex> hold(lock);
        EndState &state = end(half);
        record_call_locked(state, 6);
        // Counts failed attempts too; fail_send sets its target from this number.
        ++state.sends;
        if (state.fail_send_at != 0 && state.sends == state.fail_send_at) return state.fail_send_result;
        // A null pointer is accepted with length 0 and gives an empty datagram.
        if (length > settings.max_datagram_size || (bytes == nullptr && length != 0)) return -1002;
        Datagram datagram(static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + length);
        if (holds_send_locked(state, datagram)) wait_for_exit_locked(state, hold);
        // Comes after the hold, so wait_for_sent does not see a held send until it goes on.
        ++state.sent_total;
        if (settings.capture_datagrams) state.sent.push_back(datagram);
        apply_faults_locked(state, std::move(datagram), out);
        if (!external_route) {
            // The lock held here covers both ends, hence the _locked variant; push_inbound would
            // lock the same mutex again.
            for (Datagram &each : out) push_inbound_locked(end(peer_of(half)), std::move(each));
            return 0;
        }
    }
    // Called without the lock, so a route may call back into the core.
    for (const Datagram &each : out) external_route(half, each);
    return 0;
}

// Returns 1 when there is nothing to read. A datagram larger than the buffer is cut and its rest
// is gone: of 3000 bytes read with capacity 1000, 1000 are copied and length is 1000.
int32_t HostCore::receive(Half half, void *buffer, uint32_t capacity, uint32_t *length) {
    std::lock_guard<std::mutex> hold(lock);
    EndState &state = end(half);
    record_call_locked(state, 8);
    if (state.inbound.empty()) {
        // This call still returns 1; the datagram released here is announced by its own data
        // event.
        if (state.spread) release_spread_locked(state);
        return 1;
    }
    Datagram datagram = std::move(state.inbound.front());
    state.inbound.pop_front();
    const uint32_t copied = datagram.size() < capacity ? static_cast<uint32_t>(datagram.size()) : capacity;
    if (copied != 0) std::memcpy(buffer, datagram.data(), copied);
    if (length != nullptr) *length = copied;
    return 0;
}

int32_t HostCore::get_status(Half half, uint32_t *channel_state, uint32_t *channel, uint32_t *connection) {
    std::lock_guard<std::mutex> hold(lock);
    EndState &state = end(half);
    record_call_locked(state, 14);
    const uint32_t reported = state.open ? state.channel_state.value_or(kStateOpen) : kStateBeforeOpen;
    if (channel_state != nullptr) *channel_state = reported;
    if (channel != nullptr) *channel = channel_handle_of(half);
    if (connection != nullptr) *connection = kConnectionHandle;
    return 0;
}

int32_t HostCore::get_max_datagram_size(Half half, uint32_t *size) {
    std::lock_guard<std::mutex> hold(lock);
    EndState &state = end(half);
    record_call_locked(state, 15);
    // The size is not written in this case.
    if (state.max_size_result != 0) return state.max_size_result;
    if (size != nullptr) *size = settings.max_datagram_size;
    return 0;
}

// A held line is stored only when its hold ends, so lines logged meanwhile stand before it,
// although its call was recorded first. Null text is stored as an empty string.
void HostCore::log(Half half, uint32_t level, int32_t code, const char *text) {
    std::unique_lock<std::mutex> hold(lock);
    EndState &state = end(half);
    record_call_locked(state, 16);
    if (holds_log_locked(state, text)) wait_for_exit_locked(state, hold);
    state.log.push_back(LogLine{level, code, text != nullptr ? text : ""});
    if (settings.echo_log) {
        std::printf("[%s] %u %d %s\n", half_name(half), level, code,
                    text != nullptr ? text : "");
        std::fflush(stdout);
    }
}

void HostCore::trap(Half half, unsigned slot) {
    std::lock_guard<std::mutex> hold(lock);
    record_call_locked(end(half), slot);
}

}  // namespace vchan_host
