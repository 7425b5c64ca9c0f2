#pragma once

#include "session_base/view/InSessionView.h"

#include <iosfwd>

class View;

// The in-session view of the test view: status from the view, errors as
// test-view error pages. The streams are held for the view's users and not
// used here.
class InSessionView_Test : public InSessionView
{
public:
    explicit InSessionView_Test(View* view);
    InSessionView_Test(View* view, std::ostream& output, std::istream& input);

    StatusInteraction* get_status_interaction() override;
    // A new error page holding the message; the caller owns it.
    ErrorInteraction* get_error_interaction(const std::string& message) override;

private:
    View* m_view;
    [[maybe_unused]] std::ostream& m_output;
    [[maybe_unused]] std::istream& m_input;
};
