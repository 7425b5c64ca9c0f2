#pragma once

#include <string>

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/controller/RunLoopSleeper.h"

class PreSessionView;

// A broker client's message in the user's language. The broker clients'
// own sentences are in the catalogue; a broker's text is not, and comes back
// as it is, whole (a text holding a NUL is not looked up at all).
std::string presession_shown_text(const std::string& message);

// The text an error of this severity shows: communication failures get a
// fixed sentence, with the broker's message below it for severity 4 only.
std::string presession_error_text(ConnectionBrokerClient::Severity severity, const std::string& message);

// Logs the error and shows it in a loop of its own that polls only the view.
// True when the user quit from the error page, or when the view has no error
// page at all (then nothing can be shown and the phase must end).
bool show_presession_error(PreSessionView& view, const RunLoopSleeper& sleeper,
                           ConnectionBrokerClient::Severity severity, const std::string& title,
                           const std::string& message, const std::string& detail);
