// Random bytes from the kernel: every process gets its own material, with
// no seeding to forget.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform.h"

namespace halv_event_internal {

bool platform_random_bytes(void* out, size_t length) {
    auto* next = static_cast<uint8_t*>(out);
    while (length > 0) {
        const ssize_t got = getrandom(next, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace halv_event_internal
