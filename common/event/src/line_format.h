// Formatting of one log line: the caller's text and the finished line.
#ifndef HALV_EVENT_LINE_FORMAT_H
#define HALV_EVENT_LINE_FORMAT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "halv_types.h"

namespace halv_event_internal {

// Formats the caller's text (cut to size - 1) with every carriage return and
// line feed turned into a blank, so that one call always makes one line.
void format_message(char* out, size_t size, const char* format, va_list args);

struct LineHeader {
    uint32_t level;
    int32_t result_code;
    const char* category_name;
};

// The date and time up to the seconds ("2014-11-19T16:58:48."), formatted
// once per second and reused for the lines of that second.
// The middle of the last line ("Z> LVL:2 RC:   0          CLIENT :") is
// kept the same way, for the next line of the same level, code and category.
struct StampCache {
    bool valid;
    sHALV_TIME_DATE key;  // milliseconds unused
    char text[48];
    size_t length;

    bool head_valid;
    uint32_t head_level;
    int32_t head_result_code;
    const char* head_category;
    char head[80];
    size_t head_length;
};

// Formats a finished line ending in "\n". A line that would not fit in
// `size` (512) is cut so that it keeps its line feed: at most size - 1
// characters. Returns the line's length. `cache` may be null.
size_t format_calendar_line(char* out, size_t size, const sHALV_TIME_DATE& time, const LineHeader& header,
                            const char* message, StampCache* cache);

// The same line with the caller's text formatted from `format` and `args`
// straight into it (line breaks blanked as format_message does).
size_t format_calendar_line_v(char* out, size_t size, const sHALV_TIME_DATE& time, const LineHeader& header,
                              StampCache* cache, const char* format, va_list args);

struct Uptime {
    uint32_t days, hours, minutes, seconds, milliseconds;
};
size_t format_uptime_line(char* out, size_t size, const Uptime& uptime, const LineHeader& header,
                          const char* message);

}  // namespace halv_event_internal

#endif
