#pragma once

#include <cstdint>

// Categories and result codes of the session phase's log lines.
enum : uint32_t
{
    kInSessionLogClient = 109,
    kInSessionLogBroker = 136
};

enum : int32_t
{
    kInSessionRcOk = 0,
    kInSessionRcNotice = 100,
    kInSessionRcFailure = -500,
    kInSessionRcBadMouse = 500
};

// Writes one line to the event log. The text is formatted here and handed on
// as a plain "%s" argument, so no outside text is ever used as a format.
void in_session_log(uint32_t category, uint32_t level, int32_t code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Reports a fault of the calling code through the session library's
// internal-error report. Never used for what a host or a file reported.
void in_session_internal_error(const char* function, int line);
