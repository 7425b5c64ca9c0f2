#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session_base/log/ClientLog.h"
#include "session_base/smartcard/SmartcardToken.h"

namespace {

// How often the slot is asked. A slot query is cheap, and a removal shown
// within this time is as prompt as a user can tell.
const std::chrono::milliseconds kPollPeriod(200);

}  // namespace

// The thread keeps the state alive on its own, so that the callback may drop
// the monitor that called it.
struct SmartcardRemovalMonitor::Impl {
    struct State {
        std::shared_ptr<SmartcardToken> token;
        std::function<void()> on_removed;
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
    };
    std::shared_ptr<State> state;
    std::thread thread;

    static void watch(const std::shared_ptr<State>& state)
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stopping) {
            lock.unlock();
            const bool here = state->token->present();
            lock.lock();
            if (state->stopping)
                return;
            if (!here) {
                lock.unlock();
                client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: the card was removed");
                state->on_removed();
                return;
            }
            state->wake.wait_for(lock, kPollPeriod, [&] { return state->stopping; });
        }
    }
};

SmartcardRemovalMonitor::SmartcardRemovalMonitor(std::shared_ptr<SmartcardToken> token,
                                                 std::function<void()> on_removed)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->state = std::make_shared<Impl::State>();
    m_impl->state->token = std::move(token);
    m_impl->state->on_removed = std::move(on_removed);
    m_impl->thread = std::thread([state = m_impl->state] { Impl::watch(state); });
}

SmartcardRemovalMonitor::~SmartcardRemovalMonitor()
{
    stop();
}

void SmartcardRemovalMonitor::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->state->mutex);
        m_impl->state->stopping = true;
    }
    m_impl->state->wake.notify_all();
    if (!m_impl->thread.joinable())
        return;
    // Stopped from its own callback: the thread ends as the callback returns.
    if (m_impl->thread.get_id() == std::this_thread::get_id())
        m_impl->thread.detach();
    else
        m_impl->thread.join();
}
