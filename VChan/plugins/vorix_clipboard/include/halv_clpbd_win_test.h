/* The one call of the Windows test build vorix_vchan_clipboard_win_test: the
 * production plug-in with the pause between two attempts to open the
 * clipboard open to tests. Production code never includes this header. */
#ifndef HALV_CLPBD_WIN_TEST_H
#define HALV_CLPBD_WIN_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*halv_clpbd_test_pause_fn)(void *context, uint32_t period_ms);

/* The period handed to each pause, and the pause itself (null: sleep for the period). */
void halv_clpbd_test_set_open_retry(uint32_t period_ms, halv_clpbd_test_pause_fn pause, void *context);

#ifdef __cplusplus
}
#endif

#endif
