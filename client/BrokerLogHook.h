#pragma once

#include "broker_client_utils/broker_log.h"

#include <cstdarg>
#include <cstddef>
#include <string>

// Longest broker message kept; anything longer is cut here rather than
// growing a buffer without end.
constexpr std::size_t kBrokerLogMaxText = 64 * 1024;

// Formats a broker message. Every attempt formats from its own copy of the
// arguments, so a retry after growing the buffer sees them unconsumed.
std::string format_broker_text(const char* format, va_list args, std::size_t max_text = kBrokerLogMaxText);

// Broker severities 0 to 3 keep their level; anything else is level 4.
unsigned broker_severity_to_level(int severity);

// The hook installed at start-up: forwards broker lines to the event log in
// the broker category. The category argument is not used.
void broker_log_message(eBROKER_LOG_CAT category, eBROKER_LOG_SEVERITY severity, int code, const char* format,
                        va_list args);
