/* Calls of the Windows test build vorix_vchan_clipboard_monitor_test only:
 * its client half keeps the memory clipboard of halv_clpbd_test.h, its
 * server half reaches a clipboard monitor as on a Windows host. Production
 * code never includes this header. */
#ifndef HALV_CLPBD_MONITOR_TEST_H
#define HALV_CLPBD_MONITOR_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pause between monitor starts while nobody is logged on, between two
 * looks at the pipe, and the time exit gives the monitor thread. */
void halv_clpbd_test_set_monitor_periods(uint32_t retry_ms, uint32_t poll_ms, uint32_t exit_wait_ms);
/* Every start of the monitor gives this result (0 or a system error)
 * without starting a program, until halv_clpbd_test_real_monitor_start. */
void halv_clpbd_test_fake_monitor_start(uint32_t result);
void halv_clpbd_test_real_monitor_start(void);
/* Starts tried since the last of the two calls above. */
uint32_t halv_clpbd_test_monitor_start_calls(void);
/* Later pipes are open to this account alone (a SID in string form, such as
 * "S-1-5-18") instead of the session's user; null restores the session's
 * user. A test process that is not that account stands for a host agent
 * running as "SYSTEM", whose pipe is open to the session's user alone. */
void halv_clpbd_test_set_pipe_account(const char *sid);

#ifdef __cplusplus
}
#endif

#endif
