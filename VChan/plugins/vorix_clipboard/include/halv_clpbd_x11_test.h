/* The calls of the X11 test build vorix_vchan_clipboard_x11_test: the
 * production plug-in with its time limits, incremental-transfer threshold
 * and body limit open to tests. Production code never includes this header. */
#ifndef HALV_CLPBD_X11_TEST_H
#define HALV_CLPBD_X11_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An owner's answer, an incremental transfer's stall, and the size above
 * which content goes incrementally (0: the smaller of the server's maximum
 * request and 256 KiB). */
__attribute__((visibility("default"))) void halv_clpbd_test_set_x11_limits(uint32_t answer_ms, uint32_t stall_ms,
                                                                           uint32_t incr_threshold);

/* How long reading one target of another client may take in all. */
__attribute__((visibility("default"))) void halv_clpbd_test_set_x11_transfer_limit(uint32_t transfer_ms);

/* The largest body the half inflates or keeps, and the bound of what its
 * Wayland data control holds for readers (production: 128 MiB). */
__attribute__((visibility("default"))) void halv_clpbd_test_set_body_limit(uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
