/*
 * Keeps a page's result and finished flag as separate atomics, so a reader polls finished() first
 * and takes result() after it.
 */
#include "session_base/view/impls/testView/TestAnswerState.h"

TestAnswerState::TestAnswerState(bool finished, Interaction::EResultType result)
    : m_result(result), m_finished(finished)
{
}

void TestAnswerState::shown()
{
    m_answered_since_shown.store(false);
    m_finished.store(false);
}

void TestAnswerState::answer(Interaction::EResultType result)
{
    // Stored before the flag, so whoever sees finished also sees this result.
    m_result.store(result);
    m_answered_since_shown.store(true);
    m_finished.store(true);
}

void TestAnswerState::set_finished(bool finished)
{
    // After shown() and answer(), set_finished(false) changes nothing; set_finished(true) still
    // passes.
    if (!finished && m_answered_since_shown.load())
        return;
    m_finished.store(finished);
}

bool TestAnswerState::finished() const
{
    return m_finished.load();
}

void TestAnswerState::set_result(Interaction::EResultType result)
{
    m_result.store(result);
}

Interaction::EResultType TestAnswerState::result() const
{
    return static_cast<Interaction::EResultType>(m_result.load());
}
