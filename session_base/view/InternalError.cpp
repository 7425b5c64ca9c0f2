#include "session_base/view/InternalError.h"

#include <cstdio>
#include <cstdlib>

void view_internal_error(const char* function, int line)
{
    std::fprintf(stderr, "Internal error detected: Contact service and send this log file (%s, %d)\n",
                 function, line);
    std::exit(2);
}
