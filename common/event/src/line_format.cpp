#include "line_format.h"

#include <cstdio>

namespace halv_event_internal {

namespace {

void blank_line_breaks(char* text) {
    for (char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n') *p = ' ';
    }
}

size_t finish_line(char* out, size_t size, int written) {
    if (written < 0) {
        out[0] = '\n';
        out[1] = '\0';
        return 1;
    }
    if (static_cast<size_t>(written) >= size) {
        out[size - 2] = '\n';
        out[size - 1] = '\0';
        return size - 1;
    }
    return static_cast<size_t>(written);
}

}  // namespace

void format_message(char* out, size_t size, const char* format, va_list args) {
    if (size == 0) return;
    if (format == nullptr) format = "";
    if (vsnprintf(out, size, format, args) < 0) out[0] = '\0';
    blank_line_breaks(out);
}

size_t format_calendar_line(char* out, size_t size, const sHALV_TIME_DATE& time, const LineHeader& header,
                            const char* message) {
    const int written = snprintf(out, size, "%d-%02d-%02dT%02d:%02d:%02d.%03dZ> LVL:%d RC:%4d %15s :%s\n",
                                 time.year, time.month, time.day, time.hour, time.minute, time.second,
                                 time.milliseconds, static_cast<int>(header.level), header.result_code,
                                 header.category_name, message);
    return finish_line(out, size, written);
}

size_t format_uptime_line(char* out, size_t size, const Uptime& uptime, const LineHeader& header,
                          const char* message) {
    const int written = snprintf(out, size, "%dd,%02d:%02d:%02d.%03d> LVL:%d RC:%4d %15s :%s\n",
                                 static_cast<int>(uptime.days), static_cast<int>(uptime.hours),
                                 static_cast<int>(uptime.minutes), static_cast<int>(uptime.seconds),
                                 static_cast<int>(uptime.milliseconds), static_cast<int>(header.level),
                                 header.result_code, header.category_name, message);
    return finish_line(out, size, written);
}

}  // namespace halv_event_internal
