/*
 * Counts releases of the sign-in view and notes, by address, whether a different view was handed
 * back.
 */
#include "tests/pre_session/support/TestSessionView.h"

TestSessionView::TestSessionView(PreSessionView& pre_session_view)
    : InertView("scripted", "scripted", "scripted"), m_pre_session_view(pre_session_view)
{
}

void TestSessionView::release_the_presession_view(PreSessionView& view) const
{
    ++releases;
    if (&view != &m_pre_session_view)
        released_other_view = true;
}
