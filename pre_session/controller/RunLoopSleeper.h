#pragma once

#include <chrono>
#include <functional>

// Waits until an absolute instant on the steady clock. The sign-in loops pause
// through one of these between polling passes; tests hand in one that returns
// at once.
using RunLoopSleeper = std::function<void(std::chrono::steady_clock::time_point deadline)>;

// Sleeps until the deadline.
RunLoopSleeper real_run_loop_sleeper();

// Pause between two polling passes of the sign-in loops.
constexpr std::chrono::microseconds kRunLoopPassPause{25000};
