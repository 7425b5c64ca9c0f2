// Conversions between the library's UTF-8 texts and the wide strings the
// Windows file calls take. Failures are logged (category 99) and reported by
// the result, never by a crash.
#ifndef HALV_EVENT_WIDE_TEXT_H
#define HALV_EVENT_WIDE_TEXT_H

#include <cstddef>

extern "C" {

// A newly allocated wide copy of `utf8` (release it with free), or null.
wchar_t* halv_util_create_wide_string_from_utf8(const char* utf8);

// Writes `src_string_wide` as UTF-8 into the buffer; the bytes written with
// the terminator, or 0 on failure.
int halv_util_convert_utf8_string_from_wide(const wchar_t* src_string_wide, char* dst_string_utf8,
                                            size_t dst_buffer_size);

}  // extern "C"

#endif
