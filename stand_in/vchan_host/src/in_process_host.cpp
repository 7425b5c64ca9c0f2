// Both halves of a channel in one process, each with its own table.
#include <algorithm>

#include "host_core.h"

namespace vchan_host {

Host::Host(const std::string &plugin_path, HostSettings settings) : core_(std::make_unique<HostCore>(settings)) {
    core_->load(plugin_path);
}

Host::~Host() = default;

bool Host::loaded() const { return core_->loaded(); }
const std::string &Host::load_error() const { return core_->load_error(); }
void *Host::plugin_symbol(const char *name) const { return core_->symbol(name); }

int32_t Host::init(Half half) { return core_->init(half); }
int32_t Host::exit(Half half) { return core_->exit(half); }

void Host::connect() {
    raise_connection_event(Half::client, VORIX_VCHAN_CONNECTION_EVENT_CONNECTED,
                           VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
    raise_connection_event(Half::server, VORIX_VCHAN_CONNECTION_EVENT_OPEN_CONNECTION,
                           VORIX_VCHAN_CONNECTION_STATE_CONNECTED);
}

void Host::raise_connection_event(Half half, uint32_t event, uint32_t state) {
    core_->raise_connection_event(half, event, state);
}

void Host::raise_channel_event(Half half, uint32_t event) { core_->raise_channel_event(half, event); }

void Host::drain_events(Half half) { core_->drain_events(half); }

void Host::fail_send(Half from, unsigned nth, int32_t result) {
    std::lock_guard<std::mutex> hold(core_->lock);
    EndState &state = core_->end(from);
    state.fail_send_at = state.sends + nth;
    state.fail_send_result = result;
}

void Host::add_fault(Half from, DatagramFault fault) {
    std::lock_guard<std::mutex> hold(core_->lock);
    core_->end(from).faults.push_back(EndState::ActiveFault{std::move(fault)});
}

void Host::release_held(Half from) {
    std::deque<Datagram> held;
    {
        std::lock_guard<std::mutex> hold(core_->lock);
        EndState &state = core_->end(from);
        held.swap(state.held);
        if (state.reorder_held) {
            held.push_back(std::move(*state.reorder_held));
            state.reorder_held.reset();
        }
    }
    for (Datagram &datagram : held) core_->push_inbound(peer_of(from), std::move(datagram));
}

void Host::inject(Half to, Datagram datagram) { core_->push_inbound(to, std::move(datagram)); }

void Host::set_channel_state(Half half, uint32_t state) {
    std::lock_guard<std::mutex> hold(core_->lock);
    core_->end(half).channel_state = state;
}

void Host::fail_max_datagram_size(Half half, int32_t result) {
    std::lock_guard<std::mutex> hold(core_->lock);
    core_->end(half).max_size_result = result;
}

void Host::spread_deliveries(Half to, bool on) {
    std::lock_guard<std::mutex> hold(core_->lock);
    core_->end(to).spread = on;
}

void Host::raise_callbacks_during_exit(Half half, bool on) {
    std::lock_guard<std::mutex> hold(core_->lock);
    core_->end(half).callbacks_during_exit = on;
}

std::vector<Datagram> Host::sent(Half from) const {
    std::lock_guard<std::mutex> hold(core_->lock);
    return core_->end(from).sent;
}

size_t Host::sent_count(Half from) const {
    std::lock_guard<std::mutex> hold(core_->lock);
    return core_->end(from).sent_total;
}

std::vector<LogLine> Host::log(Half half) const {
    std::lock_guard<std::mutex> hold(core_->lock);
    return core_->end(half).log;
}

size_t Host::count_log(Half half, const std::string &text) const {
    std::lock_guard<std::mutex> hold(core_->lock);
    const auto &lines = core_->end(half).log;
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const LogLine &line) { return line.text == text; }));
}

std::vector<unsigned> Host::slot_calls(Half half) const {
    std::lock_guard<std::mutex> hold(core_->lock);
    return core_->end(half).calls;
}

unsigned Host::calls_after_exit(Half half) const {
    std::lock_guard<std::mutex> hold(core_->lock);
    return core_->end(half).calls_after_exit;
}

bool Host::wait_until(const std::function<bool()> &condition, std::chrono::milliseconds bound) const {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> hold(core_->lock);
            generation = core_->generation;
        }
        if (condition()) return true;
        std::unique_lock<std::mutex> hold(core_->lock);
        if (!core_->recorded.wait_until(hold, give_up, [&] { return core_->generation != generation; }))
            return condition();
    }
}

bool Host::wait_for_log(Half half, const std::string &text, size_t times) const {
    return wait_until([&] { return count_log(half, text) >= times; });
}

bool Host::wait_for_sent(Half from, size_t count) const {
    return wait_until([&] { return sent_count(from) >= count; });
}

}  // namespace vchan_host
