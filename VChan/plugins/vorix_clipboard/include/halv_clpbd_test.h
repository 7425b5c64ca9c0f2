/* Calls of the test build vorix_vchan_clipboard_test only: its clipboards are
 * in memory, one per half, and tests set and read them through these calls.
 * Production code never includes this header. */
#ifndef HALV_CLPBD_TEST_H
#define HALV_CLPBD_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
/* The Windows library exports what its .def file lists. */
#define HALV_CLPBD_TEST_EXPORT
#else
#define HALV_CLPBD_TEST_EXPORT __attribute__((visibility("default")))
#endif

#define HALV_CLPBD_TEST_CLIENT 0u
#define HALV_CLPBD_TEST_SERVER 1u

/* Replaces the half's clipboard with these formats in one change, as a user's copy would. */
HALV_CLPBD_TEST_EXPORT int32_t halv_clpbd_test_set_clipboard(uint32_t half, const uint32_t *format_ids,
                                                             const void *const *data, const uint32_t *sizes,
                                                             uint32_t count);
/* Number of formats on the half's clipboard; with a list, also their ids (up to capacity). */
HALV_CLPBD_TEST_EXPORT uint32_t halv_clpbd_test_list_formats(uint32_t half, uint32_t *format_ids,
                                                             uint32_t capacity);
/* Copies one format's bytes (up to capacity) and returns 1 when the format is there. */
HALV_CLPBD_TEST_EXPORT int32_t halv_clpbd_test_read_format(uint32_t half, uint32_t format_id, void *buffer,
                                                           uint32_t capacity, uint32_t *size);
/* Every change of the half's clipboard, by a test or by the plug-in, counts one. */
HALV_CLPBD_TEST_EXPORT uint64_t halv_clpbd_test_change_count(uint32_t half);
/* Waits until the change count is above after_count, or the safety bound passes;
 * returns the change count. */
HALV_CLPBD_TEST_EXPORT uint64_t halv_clpbd_test_wait_for_change(uint32_t half, uint64_t after_count,
                                                                uint32_t safety_bound_ms);
/* Waits until the half's listener has taken every change so far and waits for the next. */
HALV_CLPBD_TEST_EXPORT int32_t halv_clpbd_test_wait_listener_idle(uint32_t half, uint32_t safety_bound_ms);
/* The server half's redirect direction, as an administrator's policy would set it. */
HALV_CLPBD_TEST_EXPORT void halv_clpbd_test_set_server_direction(uint32_t direction);
/* Grows the half's format buffer; reports the capacity and the block's address. */
HALV_CLPBD_TEST_EXPORT int32_t halv_clpbd_test_ensure_capacity(uint32_t half, uint32_t size, uint32_t *capacity,
                                                               const void **block);
/* Lowers the bound on a decompressed body, so that tests need not inflate 128 MiB. */
HALV_CLPBD_TEST_EXPORT void halv_clpbd_test_set_decompressed_limit(uint32_t bytes);
/* How long exit waits for a half's receive and transmit threads before it
 * terminates them (100 ms; only Windows has the limit). */
HALV_CLPBD_TEST_EXPORT void halv_clpbd_test_set_exit_wait(uint32_t ms);
HALV_CLPBD_TEST_EXPORT int32_t halv_clpbd_test_self_change_counter(uint32_t half);
HALV_CLPBD_TEST_EXPORT uint32_t halv_clpbd_test_handshake_state(uint32_t half);
HALV_CLPBD_TEST_EXPORT uint32_t halv_clpbd_test_direction(uint32_t half);
/* Blocks of 1 MiB and more the half's transfers took fresh from malloc rather
 * than from the blocks it kept from earlier transfers. */
HALV_CLPBD_TEST_EXPORT uint64_t halv_clpbd_test_fresh_large_blocks(uint32_t half);
/* Bytes of the blocks the half keeps for its next transfer. */
HALV_CLPBD_TEST_EXPORT uint64_t halv_clpbd_test_kept_bytes(uint32_t half);

#ifdef __cplusplus
}
#endif

#endif
