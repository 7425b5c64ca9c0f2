#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "broker_client_utils/lingering_work.h"
#include "session_base/log/ClientLog.h"
#include "session_base/smartcard/SmartcardToken.h"

namespace {

// How often the slot is asked when the module has no slot events. A slot
// query is cheap, and a removal shown within this time is as prompt as a
// user can tell.
const std::chrono::milliseconds kPollPeriod(200);

}  // namespace

// The thread keeps the state alive on its own, so that the callback may drop
// the monitor that called it, and so that stopping never waits for the
// thread: a card may hang in a slot query or an event wait for good, and
// the thread is then abandoned, not joined.
struct SmartcardRemovalMonitor::Impl {
    struct State {
        // Held only while the card is asked: the token's owners decide when
        // it closes.
        std::weak_ptr<SmartcardToken> token;
        std::function<void()> on_removed;
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        // The callback under way, and its thread: stop() waits for our own
        // code to return, never for the card.
        bool calling = false;
        std::thread::id caller;
    };
    std::shared_ptr<State> state;

    static bool stopping(State& state)
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.stopping;
    }

    // Whether the card is still there; also when the token is gone (nothing
    // left to watch, nothing to report).
    static bool still_present(State& state)
    {
        std::shared_ptr<SmartcardToken> token = state.token.lock();
        return !token || token->present();
    }

    static void report_removal(State& state)
    {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stopping)
                return;
            state.calling = true;
            state.caller = std::this_thread::get_id();
        }
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: the card was removed");
        state.on_removed();
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.calling = false;
        }
        state.wake.notify_all();
    }

    static void watch(const std::shared_ptr<State>& state)
    {
        const LingeringWork lingering;
        std::function<SlotEventWait()> wait_for_event;
        if (std::shared_ptr<SmartcardToken> token = state->token.lock())
            wait_for_event = token->slot_event_waiter();
        while (!stopping(*state)) {
            if (state->token.expired())
                return;
            const bool here = still_present(*state);
            if (!here) {
                report_removal(*state);
                return;
            }
            if (wait_for_event && wait_for_event() == SlotEventWait::Event)
                continue;  // some reader changed: is it ours?
            if (wait_for_event) {
                client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0,
                           "Smart card: the module reports no slot events; its slot is asked every %lld ms",
                           static_cast<long long>(kPollPeriod.count()));
                wait_for_event = nullptr;
            }
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait_for(lock, kPollPeriod, [&] { return state->stopping; });
        }
    }
};

SmartcardRemovalMonitor::SmartcardRemovalMonitor(std::shared_ptr<SmartcardToken> token,
                                                 std::function<void()> on_removed)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->state = std::make_shared<Impl::State>();
    m_impl->state->token = token;
    m_impl->state->on_removed = std::move(on_removed);
    std::thread([state = m_impl->state] { Impl::watch(state); }).detach();
}

SmartcardRemovalMonitor::~SmartcardRemovalMonitor()
{
    stop();
}

void SmartcardRemovalMonitor::stop()
{
    Impl::State& state = *m_impl->state;
    std::unique_lock<std::mutex> lock(state.mutex);
    state.stopping = true;
    state.wake.notify_all();
    // Once stop() has returned nothing is reported; a report under way is
    // our own code and ends soon, unless it is the one stopping the monitor.
    if (state.calling && state.caller != std::this_thread::get_id())
        state.wake.wait(lock, [&state] { return !state.calling; });
}
