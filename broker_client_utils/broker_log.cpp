#include "broker_client_utils/broker_log.h"

#include <atomic>

namespace {
// The hook is installed at start-up and read from the UI thread and the
// keep-alive worker; an atomic keeps that read well defined.
// Held in a struct: mingw's va_list carries an attribute that a template
// argument would drop with a warning.
struct Hook {
    BrokerLogFunction function;
};
std::atomic<Hook> gBrokerLogFunction{Hook{nullptr}};
}  // namespace

void set_broker_log_function(BrokerLogFunction hook)
{
    gBrokerLogFunction.store(Hook{hook});
}

BrokerLogFunction get_broker_log_function()
{
    return gBrokerLogFunction.load().function;
}

void BROKER_LOG_MESSAGE(eBROKER_LOG_CAT category, eBROKER_LOG_SEVERITY severity, int result_code,
                        const char* format, ...)
{
    va_list args;
    va_start(args, format);
    broker_log_message_v(category, severity, result_code, format, args);
    va_end(args);
}

void broker_category_log(eBROKER_LOG_SEVERITY severity, int result_code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    broker_log_message_v(eBROKER_LOG_CAT_BROKER, severity, result_code, format, args);
    va_end(args);
}

void broker_log_message_v(eBROKER_LOG_CAT category, eBROKER_LOG_SEVERITY severity, int result_code,
                          const char* format, va_list args)
{
    BrokerLogFunction hook = gBrokerLogFunction.load().function;
    if (hook == nullptr)
        return;
    hook(category, severity, result_code, format, args);
}
