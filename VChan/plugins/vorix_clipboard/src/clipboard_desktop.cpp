// The desktop clipboard a hosting process offers, as the channel's local
// clipboard. What crosses, and every bound, is the X11 body's: text, rich
// text and images, a file list never; a body within the inflate limit, an
// image within the image bound. Content is named by MIME type instead of by
// X11 target. The offering side counts only other programs' changes, so
// what this body writes never comes back as a user's copy.
#include "clipboard_desktop.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "clipboard_body_common.h"
#include "clipboard_image_codec.h"
#include "clipboard_instance.h"
#include "clipboard_mime_types.h"
#include "clipboard_text_codec.h"

namespace halv_desktop_body {
namespace {

constexpr uint32_t kFormatImage = kHalvClipboardBodyFormatImage;
constexpr uint32_t kFormatText = kHalvClipboardBodyFormatText;
constexpr const char *kTag = "[Desktop]";

using halv_bytes = std::vector<unsigned char>;

struct halv_desktop_clipboard {
    const sHALV_DESKTOP_CLIPBOARD *table = nullptr;
    // The transmit thread's own: the types listed last.
    std::vector<std::string> types;
    // The receive thread's own, as in the X11 body: a Clear has come and no
    // content of its update has been written yet; and whether the update
    // emptied the clipboard for a format it could not offer.
    bool update_open = false;
    bool update_emptied = false;
};

halv_desktop_clipboard g_clipboards[2];

halv_desktop_clipboard &clipboard_of(const halv_clipboard_instance *instance) {
    return g_clipboards[instance->server_flag != 0 ? 1 : 0];
}

void append_type(void *context, const void *bytes, uint64_t size) {
    static_cast<std::vector<std::string> *>(context)->emplace_back(static_cast<const char *>(bytes), size);
}

void take_bytes(void *context, const void *bytes, uint64_t size) {
    const auto *start = static_cast<const unsigned char *>(bytes);
    static_cast<halv_bytes *>(context)->assign(start, start + size);
}

const char *text_type(const halv_desktop_clipboard &clipboard) { return halv_mime_text_type(clipboard.types); }

const char *image_type(const halv_desktop_clipboard &clipboard) { return halv_mime_image_type(clipboard.types); }

const char *result_text(int32_t result) {
    switch (result) {
    case HALV_DESKTOP_CLIPBOARD_ABSENT:
        return "gone";
    case HALV_DESKTOP_CLIPBOARD_TOO_LARGE:
        return "larger than allowed";
    case HALV_DESKTOP_CLIPBOARD_STOPPED:
        return "not read: the clipboard is stopped";
    default:
        return "not readable";
    }
}

// Reads one type, bounded by what the buffer may hold.
bool fetch(halv_clipboard_instance *instance, const char *type, halv_bytes *data) {
    const sHALV_DESKTOP_CLIPBOARD *table = clipboard_of(instance).table;
    if (type == nullptr || table == nullptr) return false;
    const int32_t result =
        table->read(table->context, type, g_halv_clipboard_decompressed_limit.load(), take_bytes, data);
    if (result == HALV_DESKTOP_CLIPBOARD_OK) return true;
    const bool large = result == HALV_DESKTOP_CLIPBOARD_TOO_LARGE;
    halvvchan_clipboard_log(instance, large ? HALV_CLPBD_LOG_WARNING : HALV_CLPBD_LOG_DETAIL,
                            large ? HALV_CLPBD_RESULT_FAILURE : 0, "[Desktop] The clipboard's %s was %s", type,
                            result_text(result));
    return false;
}

bool copy_text(halv_clipboard_instance *instance) {
    const char *type = text_type(clipboard_of(instance));
    halv_bytes text;
    if (!fetch(instance, type, &text)) return false;
    if (std::strcmp(type, kHalvMimeLatin1Type) == 0) {
        const std::string utf8 = halvvchan_clipboard_latin1_to_utf8(text.data(), text.size());
        text.assign(utf8.begin(), utf8.end());
    }
    return halvvchan_clipboard_body_fill_buffer_with_text(instance, kTag, text);
}

bool copy_rtf(halv_clipboard_instance *instance) {
    halv_bytes rtf;
    if (!fetch(instance, halv_mime_rtf_type(clipboard_of(instance).types), &rtf)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_rtf(instance, rtf);
}

bool copy_image(halv_clipboard_instance *instance) {
    const char *type = image_type(clipboard_of(instance));
    halv_bytes file;
    if (!fetch(instance, type, &file)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_image(instance, kTag, file, std::strcmp(type, kHalvMimeImageBmp) == 0);
}

bool write_items(halv_clipboard_instance *instance, const std::vector<sHALV_DESKTOP_CLIPBOARD_ITEM> &items,
                 bool join) {
    const sHALV_DESKTOP_CLIPBOARD *table = clipboard_of(instance).table;
    const int32_t result =
        table->write(table->context, items.data(), static_cast<uint32_t>(items.size()), join ? 1 : 0);
    if (result == HALV_DESKTOP_CLIPBOARD_OK) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                            "[Desktop] The clipboard took no content (%d)", static_cast<int>(result));
    return false;
}

// The first content of an update replaces what is on the clipboard, in one
// change; later formats of the same update join it. Every type of a format
// shares its one form.
bool offer_content(halv_clipboard_instance *instance, std::initializer_list<const char *> types,
                   const halv_bytes &form) {
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.table == nullptr) return false;
    const bool join = !clipboard.update_open;
    clipboard.update_open = false;
    std::vector<sHALV_DESKTOP_CLIPBOARD_ITEM> items;
    for (const char *type : types) items.push_back({type, form.data(), form.size()});
    return write_items(instance, items, join);
}

// A format of an update that cannot be offered still ends the content from
// before the update: the clipboard is emptied, once.
void empty_for_refused_format(halv_clipboard_instance *instance) {
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.table == nullptr || !clipboard.update_open || clipboard.update_emptied) return;
    clipboard.update_emptied = true;
    write_items(instance, {}, false);
}

// The plain name too, which many programs ask for.
bool set_text(halv_clipboard_instance *instance) {
    const uint64_t size = halvvchan_clipboard_text_from_wire_size(instance->format_buffer, instance->data_size);
    if (!halvvchan_clipboard_body_within_limit(instance, kTag, "UTF-8 form", size)) return false;
    const halv_bytes utf8 = halvvchan_clipboard_text_from_wire_bytes(instance->format_buffer, instance->data_size);
    return offer_content(instance, {kHalvMimeUtf8Types[0], kHalvMimeUtf8Types[2]}, utf8);
}

bool set_rtf(halv_clipboard_instance *instance) {
    const unsigned char *body = instance->format_buffer;
    const auto length = static_cast<size_t>(std::find(body, body + instance->data_size, 0) - body);
    return offer_content(instance, {kHalvMimeRtfTypes[0], kHalvMimeRtfTypes[1]}, halv_bytes(body, body + length));
}

// A bitmap with a PNG form goes as PNG, which Wayland programs read; others as BMP.
bool set_image(halv_clipboard_instance *instance) {
    halv_dib_facts facts;
    if (!halvvchan_clipboard_body_received_image(instance, kTag, &facts)) return false;
    halv_bytes file;
    const bool made = facts.has_png
                          ? halvvchan_clipboard_png_from_dib(instance->format_buffer, instance->data_size, &file)
                          : halvvchan_clipboard_bmp_from_dib(instance->format_buffer, instance->data_size, &file);
    if (!made) return false;
    return offer_content(instance, {facts.has_png ? kHalvMimeImagePng : kHalvMimeImageBmp}, file);
}

bool set_format(halv_clipboard_instance *instance) {
    switch (instance->format_id) {
    case kFormatImage:
        return set_image(instance);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return set_rtf(instance);
    case kFormatText:
        return set_text(instance);
    default:
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Unsupported clipboard format: [%d]", static_cast<int>(instance->format_id));
        return false;
    }
}

}  // namespace

const sHALV_DESKTOP_CLIPBOARD *offered_clipboard() {
    const auto find = reinterpret_cast<halv_desktop_clipboard_fn>(dlsym(RTLD_DEFAULT, HALV_DESKTOP_CLIPBOARD_SYMBOL));
    if (find == nullptr) return nullptr;
    const sHALV_DESKTOP_CLIPBOARD *table = find();
    // A table from an older, smaller layout lacks entries this body calls.
    if (table == nullptr || table->size < sizeof(sHALV_DESKTOP_CLIPBOARD)) return nullptr;
    return table;
}

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    *count = 0;
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    clipboard.types.clear();
    if (clipboard.table == nullptr) return;
    const int32_t result = clipboard.table->list(clipboard.table->context, append_type, &clipboard.types);
    if (result != HALV_DESKTOP_CLIPBOARD_OK) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[Desktop] The clipboard's type list was %s",
                                result_text(result));
        clipboard.types.clear();
        return;
    }
    // A file list is never sent, not even as its text.
    if (halv_mime_holds_file_list(clipboard.types)) return;
    if (text_type(clipboard) != nullptr)
        halvvchan_clipboard_body_list_format(kFormatText, format_ids, max_count, count);
    if (halv_mime_rtf_type(clipboard.types) != nullptr)
        halvvchan_clipboard_body_list_format(HALV_CLIPBOARD_FORMAT_RTF, format_ids, max_count, count);
    if (image_type(clipboard) != nullptr)
        halvvchan_clipboard_body_list_format(kFormatImage, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    if (clipboard_of(instance).table == nullptr) return false;
    switch (format_id) {
    case kFormatImage:
        return copy_image(instance);
    case kFormatText:
        return copy_text(instance);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return copy_rtf(instance);
    default:
        return false;
    }
}

bool AddToClipboard(halv_clipboard_instance *instance) {
    const bool result = set_format(instance);
    if (!result) empty_for_refused_format(instance);
    return result;
}

// As on X11, a Clear changes nothing until the update's first format, so no
// reader finds the clipboard emptied between the two; the change the
// received Clear counted never comes, since writes are not counted.
void ClearClipboard(halv_clipboard_instance *instance) {
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    halvvchan_clipboard_body_forget_self_change(instance);
    if (clipboard.table == nullptr) return;
    clipboard.update_open = true;
    clipboard.update_emptied = false;
}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    const sHALV_DESKTOP_CLIPBOARD *table = clipboard_of(instance).table;
    return table != nullptr ? table->wait_for_change(table->context) : 0;
}

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance, const sHALV_DESKTOP_CLIPBOARD *table) {
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    clipboard = halv_desktop_clipboard();
    clipboard.table = table;
    table->start(table->context);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                            "[Desktop] Sharing the clipboard the program offers (the session window's own)");
    return halvvchan_clipboard_listener_thread_entry;
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    const sHALV_DESKTOP_CLIPBOARD *table = clipboard_of(instance).table;
    if (table != nullptr) table->stop(table->context);
}

void ReleaseClipboard(halv_clipboard_instance *instance) { clipboard_of(instance) = halv_desktop_clipboard(); }

}  // namespace halv_desktop_body
