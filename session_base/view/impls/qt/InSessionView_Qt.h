#pragma once

#include "session_base/view/InSessionView.h"

class View;

// The in-session view of the widget and QML views: status from the view,
// error dialogs titled with the view's application name.
class InSessionView_Qt : public InSessionView
{
public:
    explicit InSessionView_Qt(View* view);

    StatusInteraction* get_status_interaction() override;
    ErrorInteraction* get_error_interaction(const std::string& text) override;

private:
    View* m_view;
};
