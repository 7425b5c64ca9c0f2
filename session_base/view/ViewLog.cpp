#include "session_base/view/ViewLog.h"

#include <cstdarg>

namespace view_log
{
void message(int category, int level, int code, const char* format, ...)
{
    (void)category;
    (void)level;
    (void)code;
    va_list args;
    va_start(args, format);
    va_end(args);
}
}  // namespace view_log
