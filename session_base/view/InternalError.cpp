#include "session_base/view/InternalError.h"

#include <cstdio>
#include <cstdlib>

#if defined(HALV_HAVE_VORIX_SESSION)
#include "vorix_client.h"
#endif

namespace
{
const char* const kInternalErrorText = "Internal error detected: Contact service and send this log file";
}

void view_internal_error(const char* function, int line)
{
#if defined(HALV_HAVE_VORIX_SESSION)
    Vorix_internal_error(kInternalErrorText, function, line);
#else
    // Without the session library the report and the end are ours.
    std::fprintf(stderr, "%s (%s, line %d)\n", kInternalErrorText, function, line);
    std::exit(2);
#endif
}
