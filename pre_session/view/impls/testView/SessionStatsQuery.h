#pragma once

#include <memory>

namespace TestViewCmd
{
class Response;
}

// Reads the session statistics from the session library into a page of
// IN_SESSION_STATUS: ACTION_REQUEST_OK with the figures, or
// ACTION_REQUEST_FAILED with a "problem with ..." text for the first figure
// that could not be read.
std::shared_ptr<TestViewCmd::Response> query_session_statistics();
