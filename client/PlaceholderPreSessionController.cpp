/*
 * Answers a sign-in with RESULT_NO_SESSION and keeps the requested window mode, so that
 * get_viewmode can hand it back afterwards.
 */
#include "client/PlaceholderPreSessionController.h"

#include "pre_session/controller/PreSessionOptions.h"
#include "session_base/log/ClientLog.h"

int PlaceholderPreSessionController::set_up_session(const PreSessionOptions& options)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_OK, "This build has no sign-in phase; ending without a session");
    m_windowed = options.view_windowed;
    m_result = RESULT_NO_SESSION;
    return m_result;
}
