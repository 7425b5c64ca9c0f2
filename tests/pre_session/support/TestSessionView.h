#pragma once

#include "tests/fixtures/views/InertView.h"

class PreSessionView;

// The process view as the session loop holds it, carrying a scripted sign-in
// view and nothing else.
class TestSessionView : public InertView
{
public:
    explicit TestSessionView(PreSessionView& pre_session_view);

    PreSessionView* get_the_presession_view() const override { return &m_pre_session_view; }
    void release_the_presession_view(PreSessionView& view) const override;

    mutable int releases = 0;
    mutable bool released_other_view = false;

private:
    PreSessionView& m_pre_session_view;
};
