// The compositor's data control (data_control_link.h) as the channel's
// local clipboard. What crosses, and every bound, is the other bodies':
// text, rich text and images, never a file list; a body within the inflate
// limit, an image within the image bound, content named by MIME type as on
// the desktop body. The link counts only other programs' changes, so what
// this body sets never comes back as a user's copy.
#include "clipboard_data_control.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "clipboard_body_common.h"
#include "clipboard_instance.h"
#include "clipboard_mime_body.h"
#include "clipboard_mime_types.h"
#include "data_control_link.h"

namespace halv_data_control_body {
namespace {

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

// The first content of an update replaces the clipboard; later formats of
// the same update join it (a source takes no types once it is the
// selection, so the update's content so far goes again with a new one).
// Every type of a format shares its one form.
bool offer_content(halv_clipboard_instance *instance, halv_mime_form form) {
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.link == nullptr) return false;
    std::vector<halv_item> content;
    if (!clipboard.update_open) content = halv_data_control_content(clipboard.link);
    clipboard.update_open = false;
    const auto shared = std::make_shared<const halv_bytes>(std::move(form.bytes));
    for (const char *type : form.types) {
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
    halvvchan_clipboard_mime_list_formats(clipboard.types, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    halv_data_control_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.link == nullptr) return false;
    return halvvchan_clipboard_mime_copy_format(
        instance, kTag, clipboard.types, format_id,
        [instance](const char *type, halv_bytes *data) { return fetch(instance, type, data); });
}

bool AddToClipboard(halv_clipboard_instance *instance) {
    halv_mime_form form;
    const bool result = halvvchan_clipboard_mime_received_form(
                            instance, kTag, {kHalvMimeUtf8Types[0], kHalvMimeUtf8Types[1], kHalvMimeUtf8Types[2]},
                            &form) &&
                        offer_content(instance, std::move(form));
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
