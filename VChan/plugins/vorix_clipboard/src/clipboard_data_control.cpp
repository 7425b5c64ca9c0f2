// The compositor's data control (data_control_link.h) as the channel's
// local clipboard. What crosses, and every bound, is the other bodies':
// text, rich text and images, never a file list; a body within the inflate
// limit, an image within the image bound, content named by MIME type as on
// the desktop body. The link counts only other programs' changes, so what
// this body sets never comes back as a user's copy.
#include "clipboard_data_control.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "clipboard_body_common.h"
#include "clipboard_image_codec.h"
#include "clipboard_instance.h"
#include "clipboard_mime_types.h"
#include "clipboard_text_codec.h"
#include "data_control_link.h"

namespace halv_data_control_body {
namespace {

constexpr uint32_t kFormatImage = kHalvClipboardBodyFormatImage;
constexpr uint32_t kFormatText = kHalvClipboardBodyFormatText;
constexpr const char *kTag = "[Data control]";

using halv_bytes = std::vector<unsigned char>;
using halv_item = halv_data_control_item;

struct halv_data_control_clipboard {
    halv_data_control *link = nullptr;
    // The transmit thread's own: the types listed last.
    halv_mime_list types;
    // The receive thread's own, as in the other bodies: a Clear has come and
    // no content of its update has been set yet; and whether the update
    // emptied the clipboard for a format it could not offer.
    bool update_open = false;
    bool update_emptied = false;
};

halv_data_control_clipboard g_clipboards[2];

halv_data_control_clipboard &clipboard_of(const halv_clipboard_instance *instance) {
    return g_clipboards[instance->server_flag != 0 ? 1 : 0];
}

bool fetch(halv_clipboard_instance *instance, const char *type, halv_bytes *data) {
    halv_data_control *link = clipboard_of(instance).link;
    if (type == nullptr || link == nullptr) return false;
    const halv_pipe_read result = halv_data_control_read(link, type, data);
    if (result == halv_pipe_read::ok) return true;
    const bool warn = result == halv_pipe_read::too_large || result == halv_pipe_read::too_slow;
    halvvchan_clipboard_log(instance, warn ? HALV_CLPBD_LOG_WARNING : HALV_CLPBD_LOG_DETAIL,
                            warn ? HALV_CLPBD_RESULT_FAILURE : 0, "%s The clipboard's %s was %s (limit %u bytes)", kTag,
                            type, halv_pipe_read_text(result), g_halv_clipboard_decompressed_limit.load());
    return false;
}

bool copy_text(halv_clipboard_instance *instance) {
    const char *type = halv_mime_text_type(clipboard_of(instance).types);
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
    const char *type = halv_mime_image_type(clipboard_of(instance).types);
    halv_bytes file;
    if (!fetch(instance, type, &file)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_image(instance, kTag, file,
                                                           std::strcmp(type, kHalvMimeImageBmp) == 0);
}

// The first content of an update replaces the clipboard; later formats of
// the same update join it (a source takes no types once it is the
// selection, so the update's content so far goes again with a new one).
// Every type of a format shares its one form.
bool offer_content(halv_clipboard_instance *instance, std::initializer_list<const char *> types,
                   halv_bytes form) {
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.link == nullptr) return false;
    std::vector<halv_item> content;
    if (!clipboard.update_open) content = halv_data_control_content(clipboard.link);
    clipboard.update_open = false;
    const auto shared = std::make_shared<const halv_bytes>(std::move(form));
    for (const char *type : types) {
        content.erase(std::remove_if(content.begin(), content.end(),
                                     [type](const halv_item &each) { return each.type == type; }),
                      content.end());
        content.push_back({type, shared});
    }
    const bool put = halv_data_control_put(clipboard.link, std::move(content));
    if (!put)
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, HALV_CLPBD_RESULT_FAILURE,
                                "%s The clipboard took no content: the compositor is gone", kTag);
    return put;
}

void empty_for_refused_format(halv_clipboard_instance *instance) {
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.link == nullptr || !clipboard.update_open || clipboard.update_emptied) return;
    clipboard.update_emptied = true;
    halv_data_control_put(clipboard.link, {});
}

bool set_text(halv_clipboard_instance *instance) {
    const uint64_t size = halvvchan_clipboard_text_from_wire_size(instance->format_buffer, instance->data_size);
    if (!halvvchan_clipboard_body_within_limit(instance, kTag, "UTF-8 form", size)) return false;
    return offer_content(instance, {kHalvMimeUtf8Types[0], kHalvMimeUtf8Types[1], kHalvMimeUtf8Types[2]},
                         halvvchan_clipboard_text_from_wire_bytes(instance->format_buffer, instance->data_size));
}

bool set_rtf(halv_clipboard_instance *instance) {
    const unsigned char *bytes = instance->format_buffer;
    const auto length = static_cast<size_t>(std::find(bytes, bytes + instance->data_size, 0) - bytes);
    return offer_content(instance, {kHalvMimeRtfTypes[0], kHalvMimeRtfTypes[1]}, halv_bytes(bytes, bytes + length));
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
    return offer_content(instance, {facts.has_png ? kHalvMimeImagePng : kHalvMimeImageBmp}, std::move(file));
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

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance, std::string *why) {
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    halv_data_control_close(clipboard.link);
    clipboard = halv_data_control_clipboard();
    clipboard.link = halv_data_control_open(instance, why);
    if (clipboard.link == nullptr) return nullptr;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                            "%s Sharing the Wayland clipboard through zwlr_data_control_manager_v1 version %u", kTag,
                            halv_data_control_version(clipboard.link));
    return halvvchan_clipboard_listener_thread_entry;
}

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    *count = 0;
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.link == nullptr) return;
    clipboard.types = halv_data_control_types(clipboard.link);
    if (halv_mime_holds_file_list(clipboard.types)) return;
    if (halv_mime_text_type(clipboard.types) != nullptr)
        halvvchan_clipboard_body_list_format(kFormatText, format_ids, max_count, count);
    if (halv_mime_rtf_type(clipboard.types) != nullptr)
        halvvchan_clipboard_body_list_format(HALV_CLIPBOARD_FORMAT_RTF, format_ids, max_count, count);
    if (halv_mime_image_type(clipboard.types) != nullptr)
        halvvchan_clipboard_body_list_format(kFormatImage, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    if (clipboard_of(instance).link == nullptr) return false;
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

// As on the other bodies, a Clear changes nothing until the update's first
// format; the change the received Clear counted never comes, since the
// link knows its own changes by their marker instead of counting them.
void ClearClipboard(halv_clipboard_instance *instance) {
    halvvchan_clipboard_body_forget_self_change(instance);
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.link == nullptr) return;
    clipboard.update_open = true;
    clipboard.update_emptied = false;
}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    halv_data_control *link = clipboard_of(instance).link;
    return link != nullptr ? halv_data_control_wait_for_change(link) : 0;
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    halv_data_control *link = clipboard_of(instance).link;
    if (link != nullptr) halv_data_control_stop(link);
}

void ReleaseClipboard(halv_clipboard_instance *instance) {
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    halv_data_control_close(clipboard.link);
    clipboard = halv_data_control_clipboard();
}

}  // namespace halv_data_control_body
