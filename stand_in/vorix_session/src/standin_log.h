// Log output of the session library stand-in. Lines go to the event log
// library when it is linked in, else to standard error, and are kept in a
// bounded in-memory copy that tests read back.
#pragma once

#include <cstdint>
#include <string>

namespace vorix_standin {

// Level 0 is the most severe. Lines above the current log level are only
// kept in memory.
void log_line(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_log_level(uint32_t level);
// Always written, to standard error as well, whatever the level.
void log_fatal_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string logged_text();
void forget_logged_text();

}  // namespace vorix_standin
