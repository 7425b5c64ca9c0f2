// The MIME types the Wayland clipboard bodies (the desktop's offered
// clipboard and the compositor's data control) read and offer, and the
// choice among those another program lists: what crosses is the X11 body's.
#pragma once

#include <string>
#include <vector>

extern const char *const kHalvMimeUtf8Types[3];
extern const char *const kHalvMimeLatin1Type;
extern const char *const kHalvMimeRtfTypes[3];
extern const char *const kHalvMimeImageBmp;
extern const char *const kHalvMimeImagePng;

using halv_mime_list = std::vector<std::string>;

bool halv_mime_offered(const halv_mime_list &types, const char *type);
// The text type to read (UTF-8 first, else Latin-1 STRING), or null.
const char *halv_mime_text_type(const halv_mime_list &types);
const char *halv_mime_rtf_type(const halv_mime_list &types);
// BMP first, else PNG, or null.
const char *halv_mime_image_type(const halv_mime_list &types);
// A file list is never sent, not even as its text.
bool halv_mime_holds_file_list(const halv_mime_list &types);
