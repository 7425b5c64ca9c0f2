#include "pre_session/controller/RunLoopSleeper.h"

#include <thread>

RunLoopSleeper real_run_loop_sleeper()
{
    return [](std::chrono::steady_clock::time_point deadline) { std::this_thread::sleep_until(deadline); };
}
