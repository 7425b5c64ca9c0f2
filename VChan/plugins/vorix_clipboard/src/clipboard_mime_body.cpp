/*
 * Converts clipboard content between a desktop's MIME types and the channel's formats, with the
 * instance's format buffer as the channel side. For sending, a type list is first turned into
 * format ids; a later call with one id picks a type from the list, reads it through the caller's
 * fetch function and fills the buffer. For receiving, the buffer's format id selects the code that
 * fills a form with type names and bytes, which the caller then offers.
 */
#include "clipboard_mime_body.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "clipboard_body_common.h"
#include "clipboard_image_codec.h"
#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_text_codec.h"

namespace {

using halv_bytes = std::vector<unsigned char>;

bool copy_text(halv_clipboard_instance *instance, const char *tag, const halv_mime_list &types,
               const halv_mime_fetch &fetch) {
    const char *type = halv_mime_text_type(types);
    halv_bytes text;
    // The null test comes first, so fetch is never called without a type.
    if (type == nullptr || !fetch(type, &text)) return false;
    // The buffer filler is given UTF-8, so Latin-1 is converted first: the single byte E9 becomes
    // C3 A9, while bytes below 80 stay as they are.
    if (std::strcmp(type, kHalvMimeLatin1Type) == 0) {
        const std::string utf8 = halvvchan_clipboard_latin1_to_utf8(text.data(), text.size());
        text.assign(utf8.begin(), utf8.end());
    }
    return halvvchan_clipboard_body_fill_buffer_with_text(instance, tag, text);
}

bool copy_rtf(halv_clipboard_instance *instance, const halv_mime_list &types, const halv_mime_fetch &fetch) {
    const char *type = halv_mime_rtf_type(types);
    halv_bytes rtf;
    if (type == nullptr || !fetch(type, &rtf)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_rtf(instance, rtf);
}

bool copy_image(halv_clipboard_instance *instance, const char *tag, const halv_mime_list &types,
                const halv_mime_fetch &fetch) {
    const char *type = halv_mime_image_type(types);
    halv_bytes file;
    if (type == nullptr || !fetch(type, &file)) return false;
    // The flag is true for BMP alone, because the bytes are passed on without their type name.
    return halvvchan_clipboard_body_fill_buffer_with_image(instance, tag, file,
                                                           std::strcmp(type, kHalvMimeImageBmp) == 0);
}

bool text_form(halv_clipboard_instance *instance, const char *tag, const std::vector<const char *> &text_types,
               halv_mime_form *form) {
    // The size is worked out before the conversion, so text past the body limit is refused before
    // its UTF-8 form is allocated.
    const uint64_t size = halvvchan_clipboard_text_from_wire_size(instance->format_buffer, instance->data_size);
    if (!halvvchan_clipboard_body_within_limit(instance, tag, "UTF-8 form", size)) return false;
    form->types = text_types;
    form->bytes = halvvchan_clipboard_text_from_wire_bytes(instance->format_buffer, instance->data_size);
    return true;
}

bool rtf_form(halv_clipboard_instance *instance, halv_mime_form *form) {
    const unsigned char *body = instance->format_buffer;
    // The RTF ends before its first NUL: a 10-byte body with a NUL at index 7 gives 7 bytes.
    // Without a NUL the search returns the end and the whole body is taken.
    const auto length = static_cast<size_t>(std::find(body, body + instance->data_size, 0) - body);
    form->types = {kHalvMimeRtfTypes[0], kHalvMimeRtfTypes[1]};
    form->bytes.assign(body, body + length);
    return true;
}

// A bitmap with a PNG form goes as PNG, which Wayland programs read; others as BMP.
bool image_form(halv_clipboard_instance *instance, const char *tag, halv_mime_form *form) {
    halv_dib_facts facts;
    if (!halvvchan_clipboard_body_received_image(instance, tag, &facts)) return false;
    const bool made =
        facts.has_png ? halvvchan_clipboard_png_from_dib(instance->format_buffer, instance->data_size, &form->bytes)
                      : halvvchan_clipboard_bmp_from_dib(instance->format_buffer, instance->data_size, &form->bytes);
    // The type is set only once the bytes exist, so a failed conversion leaves the form's types as
    // they were.
    if (!made) return false;
    form->types = {facts.has_png ? kHalvMimeImagePng : kHalvMimeImageBmp};
    return true;
}

}  // namespace

void halvvchan_clipboard_mime_list_formats(const halv_mime_list &types, uint32_t *format_ids, uint32_t max_count,
                                           uint32_t *count) {
    // A file list is never sent, not even as its text.
    if (halv_mime_holds_file_list(types)) return;
    // One clipboard can yield several ids, in the order text, RTF, image. The count is not reset
    // here, so the caller sets its starting value.
    if (halv_mime_text_type(types) != nullptr)
        halvvchan_clipboard_body_list_format(kHalvClipboardBodyFormatText, format_ids, max_count, count);
    if (halv_mime_rtf_type(types) != nullptr)
        halvvchan_clipboard_body_list_format(HALV_CLIPBOARD_FORMAT_RTF, format_ids, max_count, count);
    if (halv_mime_image_type(types) != nullptr)
        halvvchan_clipboard_body_list_format(kHalvClipboardBodyFormatImage, format_ids, max_count, count);
}

bool halvvchan_clipboard_mime_copy_format(halv_clipboard_instance *instance, const char *tag,
                                          const halv_mime_list &types, uint32_t format_id,
                                          const halv_mime_fetch &fetch) {
    // The type is chosen afresh from the list passed in, so an id whose type is no longer there
    // gives false.
    switch (format_id) {
    case kHalvClipboardBodyFormatImage:
        return copy_image(instance, tag, types, fetch);
    case kHalvClipboardBodyFormatText:
        return copy_text(instance, tag, types, fetch);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return copy_rtf(instance, types, fetch);
    default:
        return false;
    }
}

// Reads the format id, buffer and size without locking, so the caller must hold buffer_mutex. Use
// the form only when this returns true.
bool halvvchan_clipboard_mime_received_form(halv_clipboard_instance *instance, const char *tag,
                                            const std::vector<const char *> &text_types, halv_mime_form *form) {
    switch (instance->format_id) {
    case kHalvClipboardBodyFormatImage:
        return image_form(instance, tag, form);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return rtf_form(instance, form);
    case kHalvClipboardBodyFormatText:
        return text_form(instance, tag, text_types, form);
    default:
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Unsupported clipboard format: [%d]", static_cast<int>(instance->format_id));
        return false;
    }
}
