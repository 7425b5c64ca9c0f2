/*
 * Counts the LingeringWork objects alive in the process, under one mutex. The constructor raises
 * the count, the destructor lowers it and wakes the waiters, and wait_until_none sleeps on that
 * signal.
 */
#include "broker_client_utils/lingering_work.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Counter {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// Never destroyed: lingering threads may still count as the program's
// statics go.
Counter& counter()
{
    static Counter* const instance = new Counter;
    return *instance;
}

}  // namespace

LingeringWork::LingeringWork()
{
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.count;
}

LingeringWork::~LingeringWork()
{
    Counter& c = counter();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        --c.count;
    }
    c.ended.notify_all();
}

int LingeringWork::count()
{
    Counter& c = counter();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.count;
}

bool LingeringWork::wait_until_none(std::chrono::steady_clock::duration limit)
{
    Counter& c = counter();
    std::unique_lock<std::mutex> lock(c.mutex);
    // The condition is tested before sleeping and after each wake-up, so a count of 0 returns true
    // at once and a wake-up with work left goes on waiting.
    return c.ended.wait_for(lock, limit, [&c] { return c.count == 0; });
}
