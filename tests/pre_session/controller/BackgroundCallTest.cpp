#include "pre_session/controller/BackgroundCall.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Held by a call's work; letting it go waits for the test's word, as a
// card's module may take its time to close.
class SlowToRelease
{
public:
    SlowToRelease(std::promise<void>& releasing, std::shared_future<void> may_finish, std::atomic<bool>& released)
        : m_releasing(releasing), m_may_finish(std::move(may_finish)), m_released(released)
    {
    }
    ~SlowToRelease()
    {
        m_releasing.set_value();
        m_may_finish.wait();
        m_released = true;
    }

private:
    std::promise<void>& m_releasing;
    std::shared_future<void> m_may_finish;
    std::atomic<bool>& m_released;
};

TEST(BackgroundCallTest, AnAbandonedCallRunsUntilWhatItsWorkOwnedIsReleased)
{
    std::promise<void> releasing;
    std::promise<void> may_finish;
    std::atomic<bool> released{false};
    auto held = std::make_shared<SlowToRelease>(releasing, may_finish.get_future().share(), released);
    {
        BackgroundCall call([held = std::move(held)] {}, nullptr);
    }  // abandoned: the work's thread holds the only reference

    releasing.get_future().wait();
    EXPECT_EQ(BackgroundCall::running(), 1) << "the call ended while its thread still released what it owned";

    may_finish.set_value();
    BackgroundCall::wait_until_none_running();
    EXPECT_TRUE(released);
    EXPECT_EQ(BackgroundCall::running(), 0);
}

std::atomic<bool> g_waiting{false};
std::atomic<bool> g_thread_ended{false};

// Ends with the call's thread, after the call has counted as ended.
struct ThreadEnd
{
    ~ThreadEnd()
    {
        while (!g_waiting)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)  // the rest of a thread's way out
            std::this_thread::yield();
        g_thread_ended = true;
    }
};

TEST(BackgroundCallTest, WaitingForNoneRunningWaitsForTheThreadsToEnd)
{
    BackgroundCall call([] { thread_local ThreadEnd end; (void)end; }, nullptr);
    g_waiting = true;
    BackgroundCall::wait_until_none_running();
    EXPECT_TRUE(g_thread_ended) << "a call's thread was still on its way out";
    EXPECT_TRUE(call.finished());
}

}  // namespace
