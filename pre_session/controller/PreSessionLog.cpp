/*
 * Formats a line of the sign-in phase and hands it to the installed sink or, without one, to the
 * event log.
 */
#include "pre_session/controller/PreSessionLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "halv_event.h"

namespace {

std::atomic<PreSessionLogSink> g_sink{nullptr};

constexpr unsigned kBrokerCategory = 136;

}  // namespace

void set_presession_log_sink(PreSessionLogSink sink)
{
    g_sink.store(sink);
}

void presession_log(unsigned level, int result_code, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut: 1023 characters and the closing NUL fit.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Loaded once, so the pointer tested is the one called, even if another thread changes the
    // sink meanwhile.
    if (PreSessionLogSink sink = g_sink.load())
    {
        sink(level, result_code, line);
        return;
    }
    mHALV_EVENT_LOG_MESSAGE(kBrokerCategory, level, result_code, "%s", line);
}

void presession_internal_error(const char* function, int line)
{
    presession_log(0, kPreSessionLogFailure,
                   "Internal error detected: Contact service and send this log file (%s, line %d)", function,
                   line);
}
