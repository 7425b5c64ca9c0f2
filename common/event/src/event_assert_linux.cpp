// The fatal path: log the assertion and the call stack, close and flush the
// log, and end the process with status 2 without running exit handlers.
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>

#include "control_block.h"
#include "halv_event.h"
#include "line_store.h"
#include "log_lock.h"

using namespace halv_event_internal;

namespace {

constexpr int kMaxFrames = 1000;
constexpr int kFatalExitStatus = 2;

void dump_backtrace(int assertion_code) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);

    LogLockGuard lock;
    if (!lock.locked() || cblk().log_file == nullptr) return;
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_ASSERT, 0, assertion_code, "Dumping %d entries in backtrace...:", count);
    FILE* log_file = cblk().log_file;
    fflush(log_file);
    backtrace_symbols_fd(frames, count, fileno(log_file));
}

}  // namespace

extern "C" {

void halv_assert(int assertion_code, const char* function_name, int line_number) {
    mHALV_EVENT_LOG_MESSAGE(HALV_EVENT_CAT_ASSERT, 0, HALV_ERR_FAILURE, "Assert in function %s at line number %d.",
                            function_name != nullptr ? function_name : "(null)", line_number);
    dump_backtrace(assertion_code);
    halv_event_close();
    flush_log_file();
    _exit(kFatalExitStatus);
}

}  // extern "C"
