#include "pre_session/controller/BackgroundCall.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex g_running_mutex;
std::condition_variable g_running_changed;
int g_running = 0;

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
    {
        std::lock_guard<std::mutex> lock(g_running_mutex);
        ++g_running;
    }
    std::shared_ptr<Shared> shared = m_shared;
    std::thread([shared, work = std::move(work)]() {
        work();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->done = true;
        }
        shared->changed.notify_all();
        std::lock_guard<std::mutex> lock(g_running_mutex);
        --g_running;
        g_running_changed.notify_all();
    }).detach();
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
    std::lock_guard<std::mutex> lock(g_running_mutex);
    return g_running;
}

void BackgroundCall::wait_until_none_running()
{
    std::unique_lock<std::mutex> lock(g_running_mutex);
    g_running_changed.wait(lock, [] { return g_running == 0; });
}
