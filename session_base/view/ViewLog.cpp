/*
 * Forwards printf-style messages to the event log where the build has one and otherwise drops
 * them.
 */
#include "session_base/view/ViewLog.h"

#include <cstdarg>

#if defined(HALV_HAVE_EVENT_LOG)
#include "halv_event.h"
#endif

namespace view_log
{
void message(int category, int level, int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
#if defined(HALV_HAVE_EVENT_LOG)
    // Arguments already gathered in a va_list cannot be passed on as "...", hence the valist call.
    halv_event_log_message_valist(static_cast<uint32_t>(category), static_cast<uint32_t>(level),
                                  static_cast<int32_t>(code), format, args);
#else
    (void)category;
    (void)level;
    (void)code;
    (void)format;
#endif
    va_end(args);
}
}  // namespace view_log
