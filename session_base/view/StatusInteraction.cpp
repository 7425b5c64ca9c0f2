#include "session_base/view/StatusInteraction.h"

#include "session_base/view/ViewLog.h"

void StatusInteraction::set_status_text(const std::string& text, const std::string& source)
{
    view_log::message(view_log::CAT_SIGN_IN, 2, 0, "status: %s\n", text.c_str());
    set_my_status_text(text, source);
}
