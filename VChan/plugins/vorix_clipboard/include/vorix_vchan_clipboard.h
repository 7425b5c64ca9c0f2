/* The five entry points a channel-plug-in host looks up by name. */
#ifndef VORIX_VCHAN_CLIPBOARD_H
#define VORIX_VCHAN_CLIPBOARD_H

#include "vorix_vchan_host.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
/* The Windows library exports what its .def file lists. */
#define VORIX_VCHAN_EXPORT
#else
#define VORIX_VCHAN_EXPORT __attribute__((visibility("default")))
#endif

/* Writes "1.6.0.39915" and its terminator (12 bytes); nothing for a null buffer. */
VORIX_VCHAN_EXPORT void vorix_vchan_plugin_get_version(char *buffer);
/* Return 1; *context receives the half's instance, to be handed to the exit call. */
VORIX_VCHAN_EXPORT int32_t vorix_vchan_plugin_client_init(const sVORIX_VCHAN_HOST_FUNCTIONS *host, void *unused,
                                                          void **context);
VORIX_VCHAN_EXPORT int32_t vorix_vchan_plugin_server_init(const sVORIX_VCHAN_HOST_FUNCTIONS *host, void *unused,
                                                          void **context);
VORIX_VCHAN_EXPORT int32_t vorix_vchan_plugin_client_exit(void *context);
VORIX_VCHAN_EXPORT int32_t vorix_vchan_plugin_server_exit(void *context);
#ifdef _WIN32
/* Both exit names of the Windows library lead here. */
int32_t halv_clpbd_plugin_exit(void *context);
#endif

typedef void (*vorix_vchan_plugin_get_version_fn)(char *);
typedef int32_t (*vorix_vchan_plugin_init_fn)(const sVORIX_VCHAN_HOST_FUNCTIONS *, void *, void **);
typedef int32_t (*vorix_vchan_plugin_exit_fn)(void *);

#ifdef __cplusplus
}
#endif

#endif
