// Random bytes, random identifiers and the byte form of session ids.
#include <cstdio>

#include "halv_session_tag.h"
#include "platform.h"

namespace {
constexpr size_t kGuidBytes = 16;
constexpr size_t kSessionIdBytes = 8;
}  // namespace

extern "C" {

// Only a null buffer has its own code; a failure of the random source gives HALV_ERR_FAILURE.
int halv_util_generate_random_numbers(void* buffer, size_t length) {
    if (buffer == nullptr) return HALV_ERR_NULL_POINTER;
    return halv_event_internal::platform_random_bytes(buffer, length) ? HALV_OK : HALV_ERR_FAILURE;
}

// Returns 1 or 0, not a HALV_ code, and leaves out untouched on failure. The text is 32 hex digits
// without hyphens.
int halv_util_generate_guid(char* out, size_t size) {
    if (out == nullptr || size < HALV_GUID_TEXT_SIZE) return 0;
    uint8_t bytes[kGuidBytes];
    if (halv_util_generate_random_numbers(bytes, sizeof bytes) != HALV_OK) return 0;
    // Each step writes two digits and a terminator that the next step overwrites; the last one
    // lands at out[32].
    for (size_t i = 0; i < kGuidBytes; ++i) snprintf(out + 2 * i, 3, "%02x", bytes[i]);
    return 1;
}

// The first byte is the most significant: six zero bytes, then 01 02, give 258. Null gives 0, the
// same as eight zero bytes.
uint64_t session_id_from_bytes(const uint8_t* bytes) {
    if (bytes == nullptr) return 0;
    uint64_t id = 0;
    for (size_t i = 0; i < kSessionIdBytes; ++i) id = (id << 8) | bytes[i];
    return id;
}

// The inverse of session_id_from_bytes: shifts run from 56 down to 0, whatever the machine's byte
// order.
void session_id_to_bytes(uint64_t session_id, uint8_t* out) {
    if (out == nullptr) return;
    for (size_t i = 0; i < kSessionIdBytes; ++i)
        out[i] = static_cast<uint8_t>(session_id >> (8 * (kSessionIdBytes - 1 - i)));
}

}  // extern "C"
