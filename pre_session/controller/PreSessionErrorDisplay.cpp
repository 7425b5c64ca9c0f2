/*
 * Turns a broker error into a log line and an error page, and holds the sign-in until that page is
 * left. The severity steers three things separately: the result code in the log, the wording and
 * the kind of page. show_presession_error logs the message untranslated, then runs a loop of its
 * own on the page and reports whether the user quit there.
 */
#include "pre_session/controller/PreSessionErrorDisplay.h"

#include "pre_session/controller/PreSessionRunLoop.h"
#include "pre_session/view/PreSessionView.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/ErrorInteraction.h"

namespace {

int result_code_for(ConnectionBrokerClient::Severity severity)
{
    if (severity == 2)
        return HALV_ERR_FAILURE;
    if (severity > 2)
        return HALV_ERR_SEVERE;
    return HALV_OK;
}

}  // namespace

std::string presession_shown_text(const std::string& message)
{
    // The lookup takes a C string, which ends at the first NUL: "ab", NUL, "cd" would be looked up
    // as "ab".
    if (message.empty() || message.find('\0') != std::string::npos)
        return message;
    return Interaction::translate(message.c_str());
}

std::string presession_error_text(ConnectionBrokerClient::Severity severity, const std::string& message)
{
    const std::string failed = Interaction::translate("Failed to communicate with the Connection Manager.");
    // Message "Busy" gives the fixed sentence, a line break, then More information: "Busy".
    // Severity 5 leaves the message to the log alone.
    if (severity == 4)
        return failed + "\r\n" + Interaction::translate("More information") + ": \"" + presession_shown_text(message) +
               "\"";
    if (severity == 5)
        return failed;
    return presession_shown_text(message);
}

bool show_presession_error(PreSessionView& view, const RunLoopSleeper& sleeper,
                           ConnectionBrokerClient::Severity severity, const std::string& title,
                           const std::string& message, const std::string& detail)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogError, result_code_for(severity), "%s: %s. %s", title.c_str(), message.c_str(), detail.c_str());
    // Severity 3 already gets the catastrophic page, yet keeps its own message as text.
    const ErrorInteraction::ErrorType type =
        severity > 2 ? ErrorInteraction::ERROR_TYPE_CATASTROPHIC : ErrorInteraction::ERROR_TYPE_ERROR;
    ErrorInteraction* error = view.get_error_interaction(presession_error_text(severity, message), type);
    if (!error)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "The view offers no error page; ending the sign-in");
        return true;
    }
    PreSessionRunLoop loop(view, sleeper);
    return loop.run(*error) == PreSessionRunLoop::RUN_QUIT;
}
