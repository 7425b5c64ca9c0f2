#pragma once

#include <cstdint>

#include "halv_event.h"  // the log categories, HALV_EVENT_CAT_*
#include "halv_types.h"  // the result codes, HALV_ERR_*

// Levels of a log line, the most severe first. A line is written when its
// level is at most its category's threshold (2 unless the log level is set).
constexpr uint32_t kLogCritical = 0;
constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogInfo = 2;
constexpr uint32_t kLogDebug = 3;
constexpr uint32_t kLogTrace = 4;

// Writes one line of the client's own code to the event log. The text is
// formatted here and handed on as a plain "%s" argument, so that no outside
// text ever acts as a format.
void client_log(uint32_t category, uint32_t level, int32_t code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Receives each finished line in place of the event log; null restores the
// event log. For tests that read what the client logs.
using ClientLogSink = void (*)(uint32_t category, uint32_t level, int32_t code, const char* line);
void set_client_log_sink(ClientLogSink sink);
