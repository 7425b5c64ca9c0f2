#pragma once

#include <cstdarg>
#include "common/event/include/halv_types.h"

// Broker code logs through one replaceable, process-wide hook so that it can be
// used without the event log library. With no hook installed nothing is
// formatted and nothing is written.

enum eBROKER_LOG_CAT : int {
    eBROKER_LOG_CAT_BROKER = 0,  // the only category broker code uses
};

enum eBROKER_LOG_SEVERITY : int {
    eBROKER_LOG_SEV_SSL_ERROR = 0,  // errors drained from the TLS library
    eBROKER_LOG_SEV_FAILURE = 1,    // failures, as a rule with code HALV_ERR_FAILURE
    eBROKER_LOG_SEV_NOTABLE = 2,    // certificate details, verification outcome
    eBROKER_LOG_SEV_PROGRESS = 3,   // connection steps, deadlines, entry traces
    eBROKER_LOG_SEV_DETAIL = 4,     // "ENTRY: %s" / "EXIT: %s" traces
};

typedef void (*BrokerLogFunction)(eBROKER_LOG_CAT category, eBROKER_LOG_SEVERITY severity,
                                  int result_code, const char* format, va_list args);

// Installs the hook (null switches broker logging off). The hook may be called
// from several threads at once and must cope with that.
void set_broker_log_function(BrokerLogFunction hook);

// The installed hook, or null.
BrokerLogFunction get_broker_log_function();

// The formats are those of the C library the program is built with; on
// mingw-w64 that is its own printf, which knows %zu, not Microsoft's.
#if defined(__MINGW32__)
#define HALV_BROKER_LOG_FORMAT(format_index, first_arg) __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define HALV_BROKER_LOG_FORMAT(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#endif

void BROKER_LOG_MESSAGE(eBROKER_LOG_CAT category, eBROKER_LOG_SEVERITY severity, int result_code,
                        const char* format, ...) HALV_BROKER_LOG_FORMAT(4, 5);

// A message of the broker category, as the transport writes its own.
void broker_category_log(eBROKER_LOG_SEVERITY severity, int result_code, const char* format, ...)
    HALV_BROKER_LOG_FORMAT(3, 4);

// The same with the arguments in a va_list, for a file's own log wrapper;
// the wrapper carries a format attribute so that its callers are checked.
void broker_log_message_v(eBROKER_LOG_CAT category, eBROKER_LOG_SEVERITY severity, int result_code,
                          const char* format, va_list args) HALV_BROKER_LOG_FORMAT(4, 0);
