// Registration of the forwarding, date-time and message-available callbacks,
// and the version query.
#include "control_block.h"
#include "halv_event.h"
#include "log_lock.h"

using namespace halv_event_internal;

namespace {
// Must agree with kVersion in build_identity.cpp, which feeds the build id.
const char* const kVersionText = "2.1.99.40317";
}

extern "C" {

// The first registration wins: a later one gets HALV_ERR_BUSY, even with the same function, and
// null is refused, so a callback cannot be removed here.
int halv_event_set_forwarding_callback(HALV_EVENT_FORWARD_CBACK callback) {
    static const char* const kFunction = "halv_event_set_forwarding_callback";
    if (callback == nullptr) {
        mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 1, HALV_ERR_INVALID_PARAM,
                                "%s: called with a 0 parameter. ignoring", kFunction);
        return HALV_ERR_INVALID_PARAM;
    }
    {
        // The test and the store share one lock, so two threads cannot both register. The inner
        // block ends the guard before the refusal is logged.
        LogLockGuard lock;
        if (!lock.locked()) return HALV_ERR_FAILURE;
        if (g_log_callback == nullptr) {
            g_log_callback = callback;
            return HALV_OK;
        }
    }
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_COMMON, 1, HALV_ERR_BUSY, "%s: called a second time. ignoring",
                            kFunction);
    return HALV_ERR_BUSY;
}

int halv_event_register_date_time_cback(HALV_EVENT_DATE_TIME_CBACK callback, void* arg) {
    LogLockGuard lock;
    if (!lock.locked()) return HALV_ERR_FAILURE;
    // Callback and argument change under the same lock, so a reader holding it never sees a
    // mismatched pair. Null is stored like any other value.
    cblk().date_time_cback = callback;
    cblk().date_time_arg = arg;
    return HALV_OK;
}

int halv_event_register_msg_avail_cback(HALV_EVENT_MSG_AVAIL_CBACK callback, void* arg) {
    LogLockGuard lock;
    if (!lock.locked()) return HALV_ERR_FAILURE;
    cblk().msg_avail_cback = callback;
    cblk().msg_avail_arg = arg;
    return HALV_OK;
}

const char* halv_event_version_info(void) { return kVersionText; }

// Does nothing but report success.
int halv_event_timestamped_log(void) { return HALV_OK; }

}  // extern "C"
