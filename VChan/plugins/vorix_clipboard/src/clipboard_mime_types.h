// The MIME types the Wayland clipboard bodies (the desktop's offered
// clipboard and the compositor's data control) read and offer, and the
// choice among those another program lists: what crosses is the X11 body's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

extern const char *const kHalvMimeUtf8Types[3];
extern const char *const kHalvMimeLatin1Type;
extern const char *const kHalvMimeRtfTypes[3];
extern const char *const kHalvMimeImageBmp;
extern const char *const kHalvMimeImagePng;

using halv_mime_list = std::vector<std::string>;

// What another program's offer may list before it is ignored: its number of
// types (each one event of the compositor's) and the bytes of their names.
// Past either the offer is not read, answered or shared, and the log says so.
constexpr size_t kHalvMimeMostTypes = 256;
constexpr size_t kHalvMimeMostTypeBytes = 16384;

// Counts an offer's types as they arrive; false once past a bound.
struct halv_mime_tally {
    size_t types = 0;
    size_t bytes = 0;
    bool within() const { return types <= kHalvMimeMostTypes && bytes <= kHalvMimeMostTypeBytes; }
    bool add(size_t name_bytes) {
        ++types;
        bytes += name_bytes;
        return within();
    }
};

bool halv_mime_offered(const halv_mime_list &types, const char *type);
// The text type to read (UTF-8 first, else Latin-1 STRING), or null.
const char *halv_mime_text_type(const halv_mime_list &types);
const char *halv_mime_rtf_type(const halv_mime_list &types);
// BMP first, else PNG, or null.
const char *halv_mime_image_type(const halv_mime_list &types);
// A file list is never sent, not even as its text.
bool halv_mime_holds_file_list(const halv_mime_list &types);
