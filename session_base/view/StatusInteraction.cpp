/*
 * Writes a progress text to the log, then leaves showing it to the subclass.
 */
#include "session_base/view/StatusInteraction.h"

#include "session_base/log/ClientLog.h"

void StatusInteraction::set_status_text(const std::string& text, const std::string& source)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "status: %s\n", text.c_str());
    set_my_status_text(text, source);
}
