/* The channel-plug-in host interface: the table of host functions a host
 * hands to a plug-in's init function, and the callbacks a plug-in gives back.
 * Every entry is pointer-sized; the table always has 27 of them, including the
 * ones this plug-in never calls. */
#ifndef VORIX_VCHAN_HOST_H
#define VORIX_VCHAN_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORIX_VCHAN_HOST_FUNCTION_COUNT 27

/* Connection events and states, channel events and states as far as a
 * plug-in acts on them; the host may report others. */
#define VORIX_VCHAN_CONNECTION_EVENT_CONNECTED 0u
#define VORIX_VCHAN_CONNECTION_EVENT_OPEN_CONNECTION 1u
#define VORIX_VCHAN_CONNECTION_STATE_CONNECTED 1u
#define VORIX_VCHAN_CHANNEL_EVENT_OPENED 0u
#define VORIX_VCHAN_CHANNEL_EVENT_DATA 4u
#define VORIX_VCHAN_CHANNEL_STATE_OPEN 3u

/* Called by the host on its own threads. The plug-in reads the event and the
 * connection state; the first two arguments are the host's. */
typedef void (*vorix_vchan_connection_cback)(void *context, uint32_t connection_handle, uint32_t event,
                                             uint32_t *connection_state);
typedef void (*vorix_vchan_channel_cback)(void *context, uint32_t channel_handle, uint32_t event,
                                          uint32_t length);

typedef int32_t (*vorix_vchan_register_connection_cback_fn)(const char *channel_name,
                                                            vorix_vchan_connection_cback callback,
                                                            void *context, uint32_t *registration_handle);
typedef int32_t (*vorix_vchan_unregister_connection_cback_fn)(uint32_t registration_handle);
typedef int32_t (*vorix_vchan_open_fn)(const char *channel_name, uint32_t reserved, uint32_t priority,
                                       uint32_t connection_handle, vorix_vchan_channel_cback callback,
                                       void *context, uint32_t *channel_handle);
typedef int32_t (*vorix_vchan_send_fn)(uint32_t channel_handle, const void *datagram, uint32_t length,
                                       uint32_t flags);
/* Stores one datagram at the start of the buffer and its length in *length;
 * a non-zero result means there is nothing more to read now. */
typedef int32_t (*vorix_vchan_receive_fn)(uint32_t channel_handle, void *buffer, uint32_t capacity,
                                          uint32_t *length, uint32_t reserved);
typedef int32_t (*vorix_vchan_get_status_fn)(const char *channel_name, uint32_t *channel_state,
                                             uint32_t *channel_handle, uint32_t *connection_handle);
typedef int32_t (*vorix_vchan_get_max_datagram_size_fn)(uint32_t *size);
typedef void (*vorix_vchan_log_fn)(const char *channel_name, uint32_t level, int32_t result_code,
                                   const char *text);
/* The type of the entries a plug-in does not call. */
typedef void (*vorix_vchan_unused_fn)(void);

typedef struct sVORIX_VCHAN_HOST_FUNCTIONS {
    vorix_vchan_unused_fn slot0;
    vorix_vchan_register_connection_cback_fn vchan_register_connection_cback;     /* 1 */
    vorix_vchan_unregister_connection_cback_fn vchan_unregister_connection_cback; /* 2 */
    vorix_vchan_open_fn vchan_open;                                               /* 3 */
    vorix_vchan_unused_fn slot4;
    vorix_vchan_unused_fn slot5;
    vorix_vchan_send_fn vchan_send; /* 6 */
    vorix_vchan_unused_fn slot7;
    vorix_vchan_receive_fn vchan_receive; /* 8 */
    vorix_vchan_unused_fn slot9;
    vorix_vchan_unused_fn slot10;
    vorix_vchan_unused_fn slot11;
    vorix_vchan_unused_fn slot12;
    vorix_vchan_unused_fn slot13;
    vorix_vchan_get_status_fn vchan_get_status;                       /* 14 */
    vorix_vchan_get_max_datagram_size_fn vchan_get_max_datagram_size; /* 15 */
    vorix_vchan_log_fn vchan_log;                                     /* 16 */
    vorix_vchan_unused_fn slot17;
    vorix_vchan_unused_fn slot18;
    vorix_vchan_unused_fn slot19;
    vorix_vchan_unused_fn slot20;
    vorix_vchan_unused_fn slot21;
    vorix_vchan_unused_fn slot22;
    vorix_vchan_unused_fn slot23;
    vorix_vchan_unused_fn slot24;
    vorix_vchan_unused_fn slot25;
    vorix_vchan_unused_fn slot26;
} sVORIX_VCHAN_HOST_FUNCTIONS;

#ifdef __cplusplus
}
#include <cstddef>
static_assert(sizeof(sVORIX_VCHAN_HOST_FUNCTIONS) == VORIX_VCHAN_HOST_FUNCTION_COUNT * sizeof(void *),
              "the host table is 27 pointer-sized entries");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_register_connection_cback) == 1 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_unregister_connection_cback) == 2 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_open) == 3 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_send) == 6 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_receive) == 8 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_get_status) == 14 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_get_max_datagram_size) == 15 * sizeof(void *), "");
static_assert(offsetof(sVORIX_VCHAN_HOST_FUNCTIONS, vchan_log) == 16 * sizeof(void *), "");
#endif

#endif
