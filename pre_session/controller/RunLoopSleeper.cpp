#include "pre_session/controller/RunLoopSleeper.h"

#include <thread>

#include "broker_client_tools/iUpdate.h"

RunLoopSleeper real_run_loop_sleeper()
{
    return [](std::chrono::steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); };
}

RunLoopClock real_run_loop_clock()
{
    return [] { return std::chrono::steady_clock::now(); };
}

void pause_after_pass(iUpdate* const* objects, std::size_t count, const RunLoopClock& clock,
                      const RunLoopSleeper& sleep)
{
    // A host that injects no clock runs on the steady one.
    const auto now = clock ? clock() : std::chrono::steady_clock::now();
    const auto deadline = now + kRunLoopPassPause;
    // An object that did not wait ran nothing, so the list is unchanged
    // while it is walked; one that waited may have changed it, and ends the walk.
    for (std::size_t i = 0; i < count; ++i)
        if (objects[i] && objects[i]->wait_for_work(deadline))
            return;
    sleep(deadline);
}
