// Both halves of a channel in one process, each with its own table.
#include <algorithm>

#include "host_core.h"

namespace vchan_host {

// A failed load does not throw here; ask loaded() before going on, and load_error() for the text.
Host::Host(const std::string &plugin_path, HostSettings settings) : m_core(std::make_unique<HostCore>(settings)) {
    m_core->load(plugin_path);
}

// Defined here, where HostCore is a complete type, as the unique_ptr needs that to delete it.
Host::~Host() = default;

bool Host::loaded() const { return m_core->loaded(); }
const std::string &Host::load_error() const { return m_core->load_error(); }
void *Host::plugin_symbol(const char *name) const { return m_core->symbol(name); }

int32_t Host::init(Half half) { return m_core->init(half); }
int32_t Host::exit(Half half) { return m_core->exit(half); }

// Both events are only queued, each for its own delivery thread, so the halves may handle them in
// either order. Call drain_events for each half to wait for them.
void Host::connect() {
    raise_connection_event(Half::client, VORIX_VCHAN_CONNECTION_EVENT_CONNECTED,
                           VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
    raise_connection_event(Half::server, VORIX_VCHAN_CONNECTION_EVENT_OPEN_CONNECTION,
                           VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
}

void Host::raise_connection_event(Half half, uint32_t event, uint32_t state) {
    m_core->raise_connection_event(half, event, state);
}

void Host::raise_channel_event(Half half, uint32_t event) { m_core->raise_channel_event(half, event); }

void Host::drain_events(Half half) { m_core->drain_events(half); }

// nth counts from the next send: after 4 sends, nth 1 makes the fifth fail. One send fails, and a
// new call replaces a target that is still pending.
void Host::fail_send(Half from, unsigned nth, int32_t result) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    EndState &state = m_core->end(from);
    state.fail_send_at = state.sends + nth;
    state.fail_send_result = result;
}

// Faults are tried in the order they were added, each with its own counters starting at 0.
void Host::add_fault(Half from, DatagramFault fault) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    m_core->end(from).faults.push_back(EndState::ActiveFault{std::move(fault)});
}

// Delayed datagrams go first, in the order they were sent, then one held by reorder. They go
// straight to the other half, so the faults are not applied to them again.
void Host::release_held(Half from) {
    std::deque<Datagram> held;
    {
        std::lock_guard<std::mutex> hold(m_core->lock);
        EndState &state = m_core->end(from);
        held.swap(state.held);
        if (state.reorder_held) {
            held.push_back(std::move(*state.reorder_held));
            state.reorder_held.reset();
        }
    }
    // Outside the lock, because push_inbound takes it.
    for (Datagram &datagram : held) m_core->push_inbound(peer_of(from), std::move(datagram));
}

// Bypasses send: the datagram meets no faults and does not show up in sent or sent_count.
void Host::inject(Half to, Datagram datagram) { m_core->push_inbound(to, std::move(datagram)); }

void Host::set_channel_state(Half half, uint32_t state) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    m_core->end(half).channel_state = state;
}

void Host::fail_max_datagram_size(Half half, int32_t result) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    m_core->end(half).max_size_result = result;
}

void Host::spread_deliveries(Half to, bool on) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    m_core->end(to).spread = on;
}

void Host::raise_callbacks_during_exit(Half half, bool on) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    m_core->end(half).callbacks_during_exit = on;
}

// Replaces an earlier request that has not been used yet.
void Host::hold_send_until_exit(Half from, DatagramMatch match, unsigned skip) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    EndState::HoldUntilExit &until = m_core->end(from).hold_until_exit;
    until.send_match = std::move(match);
    until.send_skip = skip;
}

void Host::hold_log_until_exit(Half half, const std::string &text) {
    std::lock_guard<std::mutex> hold(m_core->lock);
    m_core->end(half).hold_until_exit.log_text = text;
}

// Goes up when a call starts to wait and down when it goes on, so it is not a total.
unsigned Host::held_calls(Half half) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    return m_core->end(half).hold_until_exit.waiting;
}

// A copy, so it stays as it is while the plug-in sends on. It stays empty when capture_datagrams
// is off; sent_count still works then.
std::vector<Datagram> Host::sent(Half from) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    return m_core->end(from).sent;
}

size_t Host::sent_count(Half from) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    return m_core->end(from).sent_total;
}

std::vector<LogLine> Host::log(Half half) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    return m_core->end(half).log;
}

// Counts lines whose whole text is equal, not those that merely contain it.
size_t Host::count_log(Half half, const std::string &text) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    const auto &lines = m_core->end(half).log;
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const LogLine &line) { return line.text == text; }));
}

std::vector<unsigned> Host::slot_calls(Half half) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    return m_core->end(half).calls;
}

unsigned Host::calls_after_exit(Half half) const {
    std::lock_guard<std::mutex> hold(m_core->lock);
    return m_core->end(half).calls_after_exit;
}

// Reads the generation before it asks the condition. If the host records something between that
// check and the wait, the number has already changed and the wait ends at once, so no wake-up is
// lost.
bool Host::wait_until(const std::function<bool()> &condition, const std::string &what) const {
    const auto since = std::chrono::steady_clock::now();
    auto next_report = since + kReportEvery;
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> hold(m_core->lock);
            generation = m_core->generation;
        }
        // The condition takes the lock itself: it is only ever asked with the
        // lock released.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= next_report) {
            report_still_waiting(what, since);
            // Moves on by a fixed 30 seconds, so reports are due at 30, 60 and 90 seconds after
            // the start.
            next_report += kReportEvery;
        }
        // Waking at the next report asks the condition again even when the
        // host recorded nothing: it may be about the plug-in's own state.
        std::unique_lock<std::mutex> hold(m_core->lock);
        // Ends when something has been recorded or the next report is due, whichever comes first;
        // both lead back to the condition.
        m_core->recorded.wait_until(hold, next_report, [&] { return m_core->generation != generation; });
    }
}

// Lines logged before the call count as well, so it can return at once.
bool Host::wait_for_log(Half half, const std::string &text, size_t times) const {
    return wait_until([&] { return count_log(half, text) >= times; },
                      std::string("the ") + half_name(half) + " half to log \"" + text +
                          "\" " + std::to_string(times) + " time(s)");
}

// Counts from the start of the host, not from this call: to wait for two more datagrams after 5,
// pass 7.
bool Host::wait_for_sent(Half from, size_t count) const {
    return wait_until([&] { return sent_count(from) >= count; },
                      std::string("the ") + half_name(from) + " half to send " +
                          std::to_string(count) + " datagram(s)");
}

}  // namespace vchan_host
