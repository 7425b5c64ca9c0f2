/*
 * Routes a report by its cause: outside input gives one critical log line and a return, while
 * own-code faults go to the session library or, in builds without it, to stderr and exit.
 */
#include "session_base/log/InternalError.h"

#include <cstdio>
#include <cstdlib>

#include "session_base/log/ClientLog.h"

#if defined(HALV_HAVE_VORIX_SESSION)
#include "vorix_client.h"
#endif

namespace
{
const char* const kInternalErrorText = "Internal error detected: Contact service and send this log file";

#if !defined(HALV_HAVE_VORIX_SESSION)
[[noreturn]] void end_without_session_library(const char* function, int line)
{
    std::fprintf(stderr, "%s (%s, line %d)\n", kInternalErrorText, function, line);
    // exit runs static destructors but does not unwind the stack, so the callers' local objects
    // are not destroyed.
    std::exit(2);
}
#endif
}  // namespace

void internal_error(const char* function, int line, InternalErrorCause cause)
{
    if (cause == InternalErrorCause::OutsideInput)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "%s (%s, line %d)", kInternalErrorText, function,
                   line);
        return;
    }
#if defined(HALV_HAVE_VORIX_SESSION)
    Vorix_internal_error(kInternalErrorText, function, line);
#else
    end_without_session_library(function, line);
#endif
}
