#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

class iUpdate;

// Waits until an absolute instant on the steady clock. The sign-in loops pause
// through one of these between polling passes when nothing they poll has
// work of its own to wait for; tests hand in one that returns at once.
using RunLoopSleeper = std::function<void(std::chrono::steady_clock::time_point deadline)>;
// The instant a pause is measured from; tests hand in their own.
using RunLoopClock = std::function<std::chrono::steady_clock::time_point()>;

// Sleeps until the deadline.
RunLoopSleeper real_run_loop_sleeper();
// The steady clock.
RunLoopClock real_run_loop_clock();

// Longest pause between two polling passes of the sign-in loops.
constexpr std::chrono::microseconds kRunLoopPassPause{25000};

// The pause after a polling pass. It ends the pass pause after the clock's
// now at the latest, so everything polled (the view above all) is polled again
// by then, but earlier as soon as one of the objects has a completion ready:
// the objects are asked in turn (null entries skipped) to wait for work of
// their own, and the first that has some does the waiting. When none has,
// the sleeper sleeps the whole pause.
void pause_after_pass(iUpdate* const* objects, std::size_t count, const RunLoopClock& clock,
                      const RunLoopSleeper& sleep);
