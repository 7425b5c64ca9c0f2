#pragma once

#include <functional>
#include <vector>

#include "pre_session/controller/RunLoopSleeper.h"

class iUpdate;
class Interaction;
class PreSessionView;

// The wait of one sign-in step: polls every registered object, newest first
// and the view last, then pauses, until the awaited interaction has finished
// or a completion handler stops the loop. The pause ends early when a polled
// object has a completion ready (see pause_after_pass).
//
// The loop owns nothing it polls; an object must be removed before it dies.
class PreSessionRunLoop
{
public:
    enum RunResult
    {
        RUN_QUIT = 0,
        RUN_CANCEL = 1,
        RUN_BACK = 2,
        RUN_OTHER = 3  // next, save, new connection, or stopped before an answer
    };

    PreSessionRunLoop(PreSessionView& view, RunLoopSleeper sleeper, RunLoopClock clock = real_run_loop_clock());

    PreSessionRunLoop(const PreSessionRunLoop&) = delete;
    PreSessionRunLoop& operator=(const PreSessionRunLoop&) = delete;

    // Polled before everything added earlier; adding twice lists twice.
    void add_updateable_obj(iUpdate& object);
    // Removes every entry of the object; an unlisted object is ignored.
    void remove_updateable_obj(iUpdate& object);

    // Ends the current wait after the pass in which it is noticed. The flag
    // stays set, so a later run() polls once and returns.
    void stop();
    // Lets one more full wait happen on this loop after a stop(): the nested
    // repeat of a query that was stopped by its own first answer.
    void clear_stop();

    // Shows the interaction, un-finishes it and waits as described above.
    // once_shown, if set, runs once after the first pass, which put the
    // interaction on the screen: work the wait needs done by its end, but
    // that should not hold the window back.
    unsigned run(Interaction& interaction, const std::function<void()>& once_shown = {});

    // The smart card of the sign-in has left its reader: every wait of the
    // process ends as cancelled (RUN_CANCEL) until the sign-in has taken
    // note. Safe from any thread.
    static void notify_smartcard_removed();
    static bool smartcard_removed();
    // Reads and clears the notice; the dialogue that starts over after it
    // takes it, so that its own waits are not ended as well.
    static bool take_smartcard_removed();

private:
    void poll_once();

    bool m_stopped = false;
    PreSessionView& m_view;
    std::vector<iUpdate*> m_polled;
    RunLoopSleeper m_sleep;
    RunLoopClock m_clock;
};
