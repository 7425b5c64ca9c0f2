/*
 * Formats a log line into a fixed 512-byte buffer, cutting longer text, and passes it on where
 * HALV_HAVE_EVENT_LOG is defined; otherwise it is dropped.
 */
#include "session_base/settings/SettingsLog.h"

#include <cstdarg>
#include <cstdio>

#ifdef HALV_HAVE_EVENT_LOG
#include "halv_event.h"
#endif

void settings_log(unsigned category, unsigned level, int code, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
#ifdef HALV_HAVE_EVENT_LOG
    mHALV_EVENT_LOG_MESSAGE(category, level, code, "%s", text);
#else
    (void)category;
    (void)level;
    (void)code;
#endif
}
