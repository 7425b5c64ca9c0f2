// The line store: the one step through which every log line is formatted
// and written to the enabled outputs.
#ifndef HALV_EVENT_LINE_STORE_H
#define HALV_EVENT_LINE_STORE_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace halv_event_internal {

// Formats and writes one line; the category and level are checked by the
// callers. Returns 0, the forwarding callback's result, or a failure code.
int store_line(uint32_t level, uint32_t category, int32_t result_code, const char* format, va_list args);

// Writes a finished line to the outputs (console, system log, log file).
// The caller holds the log lock.
void write_line_to_outputs(const char* line, size_t length);

}  // namespace halv_event_internal

#endif
