// The standard base64 alphabet, shared by the codec and by the tag code that
// picks characters for chosen byte values.
#ifndef HALV_EVENT_BASE64_ALPHABET_H
#define HALV_EVENT_BASE64_ALPHABET_H

namespace halv_event_internal {
constexpr const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

#endif
