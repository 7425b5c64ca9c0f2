#pragma once

#include <cstdint>

// Categories and result codes of the program's own log lines.
enum : uint32_t
{
    kLogCatCommandLine = 0,
    kLogCatClient = 109,
    kLogCatBroker = 136
};

enum : int32_t
{
    kRcOk = 0,
    kRcFailure = -500,
    kRcInvalidParameter = -501
};

// Writes one line to the event log. The text is formatted here and handed on
// as a plain "%s" argument, so no outside text is ever used as a format.
void client_log(uint32_t category, uint32_t level, int32_t code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
