/*
 * Chooses, from the type names another program lists, the one to read for text, RTF or an image.
 * Each choice returns a constant of this program rather than a pointer into the offer, so it stays
 * valid after the list is gone; null means nothing suitable is listed.
 */
#include "clipboard_mime_types.h"

#include <algorithm>

const char *const kHalvMimeUtf8Types[3] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
const char *const kHalvMimeLatin1Type = "STRING";
const char *const kHalvMimeRtfTypes[3] = {"text/rtf", "application/rtf", "text/richtext"};
const char *const kHalvMimeImageBmp = "image/bmp";
const char *const kHalvMimeImagePng = "image/png";

namespace {

const char *const kFileListTypes[] = {"text/uri-list", "x-special/gnome-copied-files"};

// The order of `wanted` decides, not the offer's: an offer of "text/plain" then "UTF8_STRING"
// gives UTF8_STRING.
template <size_t N>
const char *first_offered(const halv_mime_list &types, const char *const (&wanted)[N]) {
    for (const char *type : wanted)
        if (halv_mime_offered(types, type)) return type;
    return nullptr;
}

}  // namespace

bool halv_mime_offered(const halv_mime_list &types, const char *type) {
    // Whole names are compared, case included: "text/plain;charset=UTF-8" does not match the
    // lower-case entry.
    return std::find(types.begin(), types.end(), type) != types.end();
}

const char *halv_mime_text_type(const halv_mime_list &types) {
    const char *utf8 = first_offered(types, kHalvMimeUtf8Types);
    return utf8 != nullptr ? utf8 : (halv_mime_offered(types, kHalvMimeLatin1Type) ? kHalvMimeLatin1Type : nullptr);
}

const char *halv_mime_rtf_type(const halv_mime_list &types) { return first_offered(types, kHalvMimeRtfTypes); }

const char *halv_mime_image_type(const halv_mime_list &types) {
    if (halv_mime_offered(types, kHalvMimeImageBmp)) return kHalvMimeImageBmp;
    return halv_mime_offered(types, kHalvMimeImagePng) ? kHalvMimeImagePng : nullptr;
}

bool halv_mime_holds_file_list(const halv_mime_list &types) { return first_offered(types, kFileListTypes) != nullptr; }
