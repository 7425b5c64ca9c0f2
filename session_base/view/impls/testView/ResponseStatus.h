#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Tools/testview_client/testviewcmd.pb.h"
#include "session_base/view/impls/testView/TestViewServer.h"

class Interaction;

// The one pending page of the process. Whoever shows something a harness
// should see publishes it here (Set); hiding it empties the slot (Clear). The
// test server answers a harness with what is pending, and waits here for a
// change. Every operation takes the slot's lock for its whole body and no
// other lock inside it.
class TestViewServer::ResponseStatus
{
public:
    using ResponsePtr = std::shared_ptr<TestViewCmd::Response>;

    // Publishes response; interaction is the object that shows the page, or
    // null for pages of the session code. Replaces what was pending.
    static void Set(ResponsePtr response, Interaction* interaction);
    // Empties the slot and returns what was pending (empty when nothing was).
    static ResponsePtr Clear();
    // What is pending, left in the slot.
    static ResponsePtr Inspect();
    static bool is_empty();
    // The interaction that published the pending page, or null.
    static Interaction* current_interaction();

    // A new Response for page, not published. When interaction has page
    // details (TestPageDetails), the response carries them.
    static ResponsePtr create_response(TestViewCmd::Response_ResponseType page, Interaction* interaction);

    enum class WaitEnd
    {
        DONE,
        TIMED_OUT,
        ABANDONED  // keep_waiting said no
    };
    // Waits for the first page published after seen (the page that was
    // pending when a request came) and hands it out: the pending page when
    // there is one, else the last one published, as a page may be published
    // and cleared again (the sign-in ending) before the waiting server looks.
    // At most looks looks, one period apart; keep_waiting is asked after each
    // unchanged look.
    static WaitEnd wait_for_next(const ResponsePtr& seen, ResponsePtr& taken, std::chrono::milliseconds period,
                                 int looks, const std::function<bool()>& keep_waiting);
    // Waits until a page is pending and hands it out in the same locked step.
    static WaitEnd wait_for_pending(ResponsePtr& taken, std::chrono::milliseconds period, int looks,
                                    const std::function<bool()>& keep_waiting);

    // Prints "Pushing"/"Popping:" lines on standard output while true.
    static bool m_debug;
};
