// Random bytes from the system's preferred generator.
#include <windows.h>
#include <bcrypt.h>

#include "platform.h"

namespace halv_event_internal {

// Fills the buffer from BCryptGenRandom piece by piece and returns false at the first failed
// piece; a zero length succeeds without a call.
bool platform_random_bytes(void* out, size_t length) {
    auto* next = static_cast<unsigned char*>(out);
    while (length > 0) {
        // ULONG is 32 bits wide, so a larger length needs several calls.
        const ULONG chunk = length > 0x10000000u ? 0x10000000u : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, next, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        next += chunk;
        length -= chunk;
    }
    return true;
}

}  // namespace halv_event_internal
