/*
 * Formats session log lines into a fixed stack buffer for the event log, and forwards internal
 * errors to the session library.
 */
#include "in_session/model/InSessionLog.h"

#include "halv_event.h"
#include "vorix_client.h"

#include <cstdarg>
#include <cstdio>

void in_session_log(uint32_t category, uint32_t level, int32_t code, const char* format, ...)
{
    char text[HALV_EVENT_LINE_MAX + 1];
    va_list args;
    va_start(args, format);
    // Longer text is cut to HALV_EVENT_LINE_MAX characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mHALV_EVENT_LOG_MESSAGE(category, level, code, "%s", text);
}

void in_session_internal_error(const char* function, int line)
{
    Vorix_internal_error(HALV_VORIX_INTERNAL_ERROR_TEXT, function, line);
}
