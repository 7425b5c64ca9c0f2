/*
 * Formats a log line into a fixed stack buffer, where vsnprintf cuts text longer than
 * HALV_EVENT_LINE_MAX, and passes it on.
 */
#include "client/ClientLog.h"

#include "halv_event.h"

#include <cstdarg>
#include <cstdio>

void client_log(uint32_t category, uint32_t level, int32_t code, const char* format, ...)
{
    char text[HALV_EVENT_LINE_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mHALV_EVENT_LOG_MESSAGE(category, level, code, "%s", text);
}
