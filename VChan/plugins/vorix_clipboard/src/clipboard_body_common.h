// What the Linux clipboard bodies (X11 and the desktop's offered clipboard)
// do alike: moving a format into the instance's format buffer, the bounds
// that hold on the way, and the image file and bitmap checks. A body's log
// tag ("[X11]", "[Desktop]") is passed where its lines carry one.
#pragma once

#include <cstdint>
#include <vector>

#include "clipboard_image_codec.h"

struct halv_clipboard_instance;

constexpr uint32_t kHalvClipboardBodyFormatImage = 8;
constexpr uint32_t kHalvClipboardBodyFormatText = 13;

// Whether the format buffer can hold `size` bytes; logs when it cannot.
bool halvvchan_clipboard_body_room_for(halv_clipboard_instance *instance, uint64_t size);
// The body as the format buffer's content, of the given format.
bool halvvchan_clipboard_body_fill_buffer(halv_clipboard_instance *instance, const std::vector<unsigned char> &body,
                                          uint32_t format_id);
// Whether a `form` of text of `size` bytes keeps within the body limit; logs when not.
bool halvvchan_clipboard_body_within_limit(halv_clipboard_instance *instance, const char *tag, const char *form,
                                           uint64_t size);
// The UTF-8 text, in its channel form, straight into the format buffer.
bool halvvchan_clipboard_body_fill_buffer_with_text(halv_clipboard_instance *instance, const char *tag,
                                                    const std::vector<unsigned char> &utf8);
// The rich text's bytes and two zero bytes, as the channel carries rich text.
bool halvvchan_clipboard_body_fill_buffer_with_rtf(halv_clipboard_instance *instance,
                                                   const std::vector<unsigned char> &rtf);
void halvvchan_clipboard_body_log_large_image(halv_clipboard_instance *instance, uint64_t refused_size);
// A BMP or PNG file from the clipboard as the bitmap the channel sends, within the image bound.
bool halvvchan_clipboard_body_fill_buffer_with_image(halv_clipboard_instance *instance, const char *tag,
                                                     const std::vector<unsigned char> &file, bool bmp);
// The received bitmap's facts, when it holds together and keeps the image
// bound; a refused one is logged.
bool halvvchan_clipboard_body_received_image(halv_clipboard_instance *instance, const char *tag,
                                             halv_dib_facts *facts);
// Takes back one change counted as this process's own.
void halvvchan_clipboard_body_forget_self_change(halv_clipboard_instance *instance);
// Counts a format, and lists it while the caller's array has room.
void halvvchan_clipboard_body_list_format(uint32_t format_id, uint32_t *format_ids, uint32_t max_count,
                                          uint32_t *count);
