/*
 * Formats a printf-style message into a 256-byte buffer, cutting longer text short, then passes it
 * to the host's log function, or to standard output when instance or function is null.
 */
#include <cstdarg>
#include <cstdio>

#include "clipboard_instance.h"

void halvvchan_clipboard_log(halv_clipboard_instance *instance, uint32_t level, int32_t code, const char *format,
                             ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const vorix_vchan_log_fn host_log = instance != nullptr ? instance->host.vchan_log : nullptr;
    if (host_log != nullptr) {
        host_log(HALV_CLPBD_CHANNEL_NAME, level, code, text);
        return;
    }
    std::printf("%s\n", text);
}
