/*
 * Turns a printf-style broker message into one event-log line. The hook formats the text in a
 * buffer that grows until the text fits or the limit is reached, maps the severity to a level, and
 * hands on the finished text. No state is kept between calls.
 */
#include "client/BrokerLogHook.h"

#include "session_base/log/ClientLog.h"

#include "halv_event.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr std::size_t kInitialBufferSize = 4;
constexpr unsigned kMostDetailedLevel = 4;
}  // namespace

std::string format_broker_text(const char* format, va_list args, std::size_t max_text)
{
    if (format == nullptr)
        return {};
    std::vector<char> buffer(kInitialBufferSize);
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        const int written = std::vsnprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        const bool fits = written >= 0 && std::size_t(written) < buffer.size();
        if (fits || buffer.size() > max_text)
            break;
        // Doubling serves a negative result, which tells no length; otherwise the reported length
        // may ask for more. For ten characters the first 4 bytes fail, the next size is max(8, 11)
        // = 11, and the second attempt fits.
        std::size_t next = buffer.size() * 2;
        if (written >= 0 && std::size_t(written) + 1 > next)
            next = std::size_t(written) + 1;
        buffer.resize(std::min(next, max_text + 1));
    }
    buffer.back() = '\0';
    return std::string(buffer.data());
}

unsigned broker_severity_to_level(int severity)
{
    return (severity >= 0 && severity <= 3) ? unsigned(severity) : kMostDetailedLevel;
}

void broker_log_message(eBROKER_LOG_CAT /*category*/, eBROKER_LOG_SEVERITY severity, int code, const char* format,
                        va_list args)
{
    const std::string text = format_broker_text(format, args);
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_BROKER, broker_severity_to_level(severity), code, "%s", text.c_str());
}
