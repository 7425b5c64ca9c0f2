#pragma once

#include <atomic>

#include "session_base/view/Interaction.h"

// Result and finished flag of a test interaction, shared between the main
// thread (the controller shows the page and polls it) and the test server's
// thread (the harness answers it).
//
// An answer given after the page was shown stays until the page is shown
// again: the controller clears the finished flag only after showing, which
// would otherwise swallow an answer that arrived in between.
class TestAnswerState
{
public:
    explicit TestAnswerState(bool finished = false, Interaction::EResultType result = Interaction::RESULT_NONE);

    // Called by show_interaction before the page is published.
    void shown();
    // The harness's answer: result first, then the finished flag.
    void answer(Interaction::EResultType result);

    void set_finished(bool finished);
    bool finished() const;
    void set_result(Interaction::EResultType result);
    Interaction::EResultType result() const;

private:
    std::atomic<int> m_result;
    std::atomic<bool> m_finished;
    std::atomic<bool> m_answered_since_shown{false};
};

// A test interaction the harness can answer with a navigation request.
class AnswerableInteraction
{
public:
    virtual ~AnswerableInteraction() {}
    virtual void answer(Interaction::EResultType result) = 0;
};
