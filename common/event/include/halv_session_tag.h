/* Session tags, base64, random bytes and identifiers.
 *
 * A version-1 tag is "SCS1" followed by three base64 blocks: 33 random bytes
 * (44 characters), another 33 (44 characters) and 8 random bytes with a zero
 * byte (12 characters): 104 characters in a buffer of HALV_TAG_BUFFER_SIZE.
 * The Mireth overlay hides a 32-byte value and a flags word in blocks 1 and 2;
 * the flags word carries HALV_MIRETH_MARKER in the bits of
 * HALV_MIRETH_MARKER_MASK, which proves to a reader that the peer speaks the
 * scheme. Every party that makes or reads such tags uses these values. */
#ifndef HALV_SESSION_TAG_H
#define HALV_SESSION_TAG_H

#include "halv_types.h"

HALV_EXTERN_C_BEGIN

#define HALV_TAG_BUFFER_SIZE 128
#define HALV_TAG_V1_LENGTH 104
#define HALV_TAG_PSEUDO_V2_LENGTH 126
#define HALV_TAG_VALUE_SIZE 32
#define HALV_GUID_TEXT_SIZE 33

/* The Mireth marker and the bits reserved for it in the flags word. */
#define HALV_MIRETH_MARKER 0x4D80u
#define HALV_MIRETH_MARKER_MASK 0xFFC0u
/* Low-byte bits a reader reports as unexpected (no flag is defined there). */
#define HALV_MIRETH_UNEXPECTED_FLAGS_MASK 0x0030u

HALV_EVENT_API int halv_util_generate_random_numbers(void* buffer, size_t length);
HALV_EVENT_API int halv_util_convert_to_base64(const void* data, size_t length, char* out, size_t out_size);
HALV_EVENT_API int halv_util_convert_from_base64(const char* text, size_t text_length, void* out, size_t out_size);
HALV_EVENT_API int halv_util_generate_version_1_scrambling_tag(char* out);
HALV_EVENT_API int halv_util_generate_pseudo_version_2_tag(char* out);
HALV_EVENT_API int halv_util_parse_version_1_tag(const char* tag, uint8_t* block_1, uint8_t* block_2, char* block_3);
HALV_EVENT_API int halv_util_overlay_mireth_session_tag(char* tag, const uint8_t* value, uint16_t flags);
HALV_EVENT_API int halv_util_parse_mireth_session_tag(const char* tag, uint64_t* session_id, uint8_t* value,
                                                      uint16_t* flags);
HALV_EVENT_API int halv_util_generate_guid(char* out, size_t size);
HALV_EVENT_API uint64_t session_id_from_bytes(const uint8_t* bytes);
HALV_EVENT_API void session_id_to_bytes(uint64_t session_id, uint8_t* out);

HALV_EXTERN_C_END

#endif /* HALV_SESSION_TAG_H */
