// The fatal path: the assertion line, then the system's own ending.
#include "halv_event.h"
#include "platform.h"

extern "C" {

void halv_assert(int assertion_code, const char* function_name, int line_number) {
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_ASSERT, 0, HALV_ERR_FAILURE, "Assert in function %s at line number %d.",
                            function_name != nullptr ? function_name : "(null)", line_number);
    halv_event_internal::platform_assert_tail(assertion_code);
}

}  // extern "C"
