// The end of the fatal path on Windows: a second for other threads' lines to
// land, then closing the log and the end of the process with status 2.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "halv_event.h"
#include "platform.h"

namespace halv_event_internal {

namespace {
constexpr DWORD kPauseBeforeExitMs = 1000;
constexpr int kFatalExitStatus = 2;
}  // namespace

void platform_assert_tail(int assertion_code) {
    (void)assertion_code;
    Sleep(kPauseBeforeExitMs);
    halv_event_close();
    fflush(stdout);
    _exit(kFatalExitStatus);
}

}  // namespace halv_event_internal
