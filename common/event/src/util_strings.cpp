// Bounded string copies with their own result codes.
#include <cctype>
#include <cstring>

#include "halv_util.h"

extern "C" {

#ifndef _WIN32
int strcpy_s(char* destination, size_t size, const char* source) {
    if (size == 0) return HALV_STR_ERANGE;
    if (destination == nullptr) return HALV_STR_EINVAL;
    // Emptied before the source is examined, so each later failure leaves a terminated, empty
    // text.
    destination[0] = '\0';
    if (source == nullptr) return HALV_STR_EINVAL;
    // The scan stops after size bytes, so a long source is not read to its end. With size 4, "abc"
    // gives 3 and fits, while "abcd" gives 4 and is refused because the terminator has no room.
    const size_t length = strnlen(source, size);
    if (length > size - 1) return HALV_STR_ERANGE;
    memcpy(destination, source, length + 1);
    return HALV_STR_OK;
}

// A failed append leaves an empty, terminated destination, so a caller that
// ignores the result never reads a half-built or unterminated text.
int strcat_s(char* destination, size_t size, const char* source) {
    if (size == 0) return HALV_STR_ERANGE;
    if (destination == nullptr) return HALV_STR_EINVAL;
    if (source == nullptr) {
        destination[0] = '\0';
        return HALV_STR_EINVAL;
    }
    const size_t existing = strnlen(destination, size);
    const size_t appended = strnlen(source, size);
    // The first test catches a destination with no terminator within size. The second keeps a byte
    // for the terminator: with size 8, "abcd" plus "efg" fits and "abcd" plus "efgh" does not.
    if (existing > size - 1 || existing + appended > size - 1) {
        destination[0] = '\0';
        return HALV_STR_ERANGE;
    }
    memcpy(destination + existing, source, appended);
    destination[existing + appended] = '\0';
    return HALV_STR_OK;
}
#endif

char* strlwr_s(char* text) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != '\0'; ++p) {
        // isupper and tolower are undefined for negative values, which a plain char holds for
        // bytes above 127 where char is signed.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isupper(c)) *p = static_cast<char>(tolower(c));
    }
    return text;
}

// Turns each byte into one wide character without decoding UTF-8, so a two-byte letter becomes two
// characters. Text that is too long is cut, and a null source gives an empty text.
wchar_t* strwiden_s(wchar_t* destination, size_t size, const char* source) {
    if (destination == nullptr || size == 0) return destination;
    size_t i = 0;
    if (source != nullptr) {
        for (; i < size - 1 && source[i] != '\0'; ++i)
            destination[i] = static_cast<wchar_t>(static_cast<unsigned char>(source[i]));
    }
    destination[i] = L'\0';
    return destination;
}

// Keeps only the low eight bits of each character, so U+0141 becomes 0x41, "A". It cuts and
// terminates in the same way as strwiden_s.
char* strnarrow_s(char* destination, size_t size, const wchar_t* source) {
    if (destination == nullptr || size == 0) return destination;
    size_t i = 0;
    if (source != nullptr) {
        for (; i < size - 1 && source[i] != L'\0'; ++i)
            destination[i] = static_cast<char>(static_cast<unsigned>(source[i]) & 0xffu);
    }
    destination[i] = '\0';
    return destination;
}

}  // extern "C"
