// The desktop clipboard a hosting process offers, as the channel's local
// clipboard. What crosses, and every bound, is the X11 body's: text, rich
// text and images, a file list never; a body within the inflate limit, an
// image within the image bound. Content is named by MIME type instead of by
// X11 target. The offering side counts only other programs' changes, so
// what this body writes never comes back as a user's copy.
#include "clipboard_desktop.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "clipboard_body_common.h"
#include "clipboard_instance.h"
#include "clipboard_mime_body.h"
#include "clipboard_mime_types.h"

namespace halv_desktop_body {
namespace {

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
bool offer_content(halv_clipboard_instance *instance, const halv_mime_form &form) {
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.table == nullptr) return false;
    const bool join = !clipboard.update_open;
    clipboard.update_open = false;
    std::vector<sHALV_DESKTOP_CLIPBOARD_ITEM> items;
    for (const char *type : form.types) items.push_back({type, form.bytes.data(), form.bytes.size()});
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
    halvvchan_clipboard_mime_list_formats(clipboard.types, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    halv_desktop_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.table == nullptr) return false;
    return halvvchan_clipboard_mime_copy_format(
        instance, kTag, clipboard.types, format_id,
        [instance](const char *type, halv_bytes *data) { return fetch(instance, type, data); });
}

// Text goes under the plain name too, which many programs ask for.
bool AddToClipboard(halv_clipboard_instance *instance) {
    halv_mime_form form;
    const bool result =
        halvvchan_clipboard_mime_received_form(instance, kTag, {kHalvMimeUtf8Types[0], kHalvMimeUtf8Types[2]},
                                               &form) &&
        offer_content(instance, form);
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
