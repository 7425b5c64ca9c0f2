#include "pre_session/controller/BackgroundCall.h"

#include "broker_client_utils/lingering_work.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The threads of the process's calls. A call counts as running until its
// work has returned and all it owned is released; its thread is joined by
// the next call or by wait_until_none_running(), so that a process that
// waited for none running ends with none of them still on its way out (a
// thread leaving frees the C library's own per-thread blocks last).
class CallThreads {
public:
    // Never freed: a call that still hangs in its card as the process ends
    // keeps a thread that must not be destroyed unjoined.
    static CallThreads& instance()
    {
        static CallThreads* const threads = new CallThreads;
        return *threads;
    }

    void start(std::function<void()> body)
    {
        auto ended = std::make_shared<bool>(false);
        std::vector<std::thread> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            done = take_ended();
            // Room first: once the thread runs, keeping it cannot fail.
            m_threads.reserve(m_threads.size() + 1);
            std::thread thread([this, ended, body = std::move(body)]() mutable {
                // A card call may never return: the program's end must not
                // tear down the module under this thread.
                const LingeringWork lingering;
                body();
                // What the call owns (a token, its module) goes on this
                // thread, before the call counts as ended.
                body = nullptr;
                end(*ended);
            });
            m_threads.push_back({std::move(thread), std::move(ended)});
        }
        join(done);
    }

    int running()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return running_locked();
    }

    void wait_until_none_running()
    {
        std::vector<std::thread> done;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return running_locked() == 0; });
            done = take_ended();
        }
        join(done);
    }

private:
    struct Entry
    {
        std::thread thread;
        std::shared_ptr<bool> ended;  // under the mutex
    };

    void end(bool& ended)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended = true;
        m_changed.notify_all();
    }

    // The calls whose threads have not ended their work; called under the mutex.
    int running_locked() const
    {
        return static_cast<int>(
            std::count_if(m_threads.begin(), m_threads.end(), [](Entry const& entry) { return !*entry.ended; }));
    }

    // Called under the mutex.
    std::vector<std::thread> take_ended()
    {
        std::vector<std::thread> done;
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (*it->ended) {
                done.push_back(std::move(it->thread));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
        return done;
    }

    static void join(std::vector<std::thread>& done)
    {
        for (std::thread& thread : done)
            thread.join();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_threads;
};

}  // namespace

struct BackgroundCall::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

BackgroundCall::BackgroundCall(std::function<void()> work, std::function<void()> done)
    : m_shared(std::make_shared<Shared>()), m_done(std::move(done))
{
    std::shared_ptr<Shared> shared = m_shared;
    CallThreads::instance().start([shared, work = std::move(work)] {
        work();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->done = true;
        }
        shared->changed.notify_all();
    });
}

BackgroundCall::~BackgroundCall() = default;

bool BackgroundCall::finished() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->done;
}

void BackgroundCall::update()
{
    if (m_delivered || !finished())
        return;
    m_delivered = true;
    if (m_done)
        m_done();
}

bool BackgroundCall::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    if (m_delivered)
        return false;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->changed.wait_until(lock, deadline, [this] { return m_shared->done; });
    }
    update();
    return true;
}

int BackgroundCall::running()
{
    return CallThreads::instance().running();
}

void BackgroundCall::wait_until_none_running()
{
    CallThreads::instance().wait_until_none_running();
}
