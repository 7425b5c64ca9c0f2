#include "session_base/log/ClientLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace
{
std::atomic<ClientLogSink> g_sink{nullptr};
}  // namespace

void set_client_log_sink(ClientLogSink sink)
{
    g_sink.store(sink);
}

void client_log(uint32_t category, uint32_t level, int32_t code, const char* format, ...)
{
    // Longer than a line of the event log, which cuts it, so that a sink sees
    // the whole text.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ClientLogSink sink = g_sink.load())
    {
        sink(category, level, code, text);
        return;
    }
#if defined(HALV_HAVE_EVENT_LOG)
    mHALV_EVENT_LOG_MESSAGE(category, level, code, "%s", text);
#endif
}
