/*
 * Converts text between UTF-8 and Windows wide strings in both directions, refusing malformed
 * input instead of substituting characters. Towards wide, the text is measured, allocated and then
 * converted, and the caller owns the result. Towards UTF-8, it is written straight into the
 * caller's buffer. The two functions share no state beyond the category and level they log with.
 */
#include <windows.h>

#include <cstdlib>

#include "halv_event.h"
#include "wide_text.h"

namespace {

constexpr uint32_t kLibraryCategory = 99;
constexpr uint32_t kFailureLevel = 1;

}  // namespace

extern "C" {

wchar_t* halv_util_create_wide_string_from_utf8(const char* utf8) {
    static const char* const kName = "halv_util_create_wide_string_from_utf8";
    if (utf8 == nullptr) {
        mHALV_EVENT_LOG_MESSAGE(kLibraryCategory, kFailureLevel, HALV_ERR_INVALID_PARAM,
                                "%s: Invalid parameter, <utf8> can not be NULL", kName);
        return nullptr;
    }
    // With no output buffer the call only measures. The -1 makes it count the terminator, so "abc"
    // gives 4 and even an empty text gives 1; 0 therefore means failure, for example on invalid
    // UTF-8.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) {
        mHALV_EVENT_LOG_MESSAGE(kLibraryCategory, kFailureLevel, HALV_ERR_FAILURE,
                                "%s: MultiByteToWideChar() error [0x%lx] while pre-converting UTF-8 string to wide "
                                "string",
                                kName, GetLastError());
        return nullptr;
    }
    auto* wide = static_cast<wchar_t*>(calloc(static_cast<size_t>(length), sizeof(wchar_t)));
    if (wide == nullptr) return nullptr;
    // Must use the same flags and input as the measuring call, or the lengths could differ.
    // Anything but the measured length counts as failure, and the buffer is freed because the
    // caller receives only null.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, length) != length) {
        mHALV_EVENT_LOG_MESSAGE(kLibraryCategory, kFailureLevel, HALV_ERR_FAILURE,
                                "%s: MultiByteToWideChar() error [0x%lx] while converting UTF-8 string to wide char",
                                kName, GetLastError());
        free(wide);
        return nullptr;
    }
    return wide;
}

int halv_util_convert_utf8_string_from_wide(const wchar_t* src_string_wide, char* dst_string_utf8,
                                            size_t dst_buffer_size) {
    static const char* const kName = "halv_util_convert_utf8_string_from_wide";
    // Picks the first problem in parameter order, so one log call serves all three checks.
    const char* missing = src_string_wide == nullptr   ? "<src_string_wide> can not be NULL"
                          : dst_string_utf8 == nullptr ? "<dst_string_utf8> can not be NULL"
                          : dst_buffer_size == 0       ? "<dst_buffer_size> can not be zero"
                                                       : nullptr;
    if (missing != nullptr) {
        mHALV_EVENT_LOG_MESSAGE(kLibraryCategory, kFailureLevel, HALV_ERR_INVALID_PARAM, "%s: Invalid parameter, %s",
                                kName, missing);
        return 0;
    }
    // The Windows call takes an int. Without this limit a very large size could turn negative or
    // wrap to a small number.
    const int size = dst_buffer_size > INT32_MAX ? INT32_MAX : static_cast<int>(dst_buffer_size);
    const int written =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, src_string_wide, -1, dst_string_utf8, size, nullptr,
                            nullptr);
    if (written <= 0) {
        mHALV_EVENT_LOG_MESSAGE(kLibraryCategory, kFailureLevel, HALV_ERR_FAILURE,
                                "%s: WideCharToMultiByte() error [0x%lx] converting wide string into UTF-8 string",
                                kName, GetLastError());
        // A failed conversion, such as one into a buffer that is too small, may leave partial text
        // without a terminator, so the buffer is emptied.
        dst_string_utf8[0] = '\0';
        return 0;
    }
    return written;
}

}  // extern "C"
