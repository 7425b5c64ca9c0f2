// The X11 CLIPBOARD selection as the channel's local clipboard. The listener
// thread's connection owns and watches the selection; the transmit thread's
// connection reads what other clients own. Without a display every function
// does what the no-clipboard body did: nothing to send, nothing set.
#include "clipboard_linux.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "clipboard_image_codec.h"
#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_text_codec.h"
#include "platform_clipboard.h"
#include "x11_selection_owner.h"
#include "x11_selection_reader.h"

namespace {

constexpr uint32_t kFormatImage = 8;
constexpr uint32_t kFormatText = 13;

struct halv_x11_clipboard {
    halv_x11_owner owner;
    halv_x11_reader reader;
    bool display = false;
};

halv_x11_clipboard g_clipboards[2];

halv_x11_clipboard &clipboard_of(const halv_clipboard_instance *instance) {
    return g_clipboards[instance->server_flag != 0 ? 1 : 0];
}

// Closes whatever an earlier init left open; every thread of that init has ended.
void close_clipboard(halv_x11_clipboard &clipboard) {
    halv_x11_reader_close(&clipboard.reader);
    halv_x11_owner_close(&clipboard.owner);
    clipboard.display = false;
}

bool offered(const halv_x11_reader &reader, xcb_atom_t target) {
    return std::find(reader.targets.begin(), reader.targets.end(), target) != reader.targets.end();
}

xcb_atom_t first_offered(const halv_x11_reader &reader, std::initializer_list<xcb_atom_t> targets) {
    for (xcb_atom_t target : targets)
        if (offered(reader, target)) return target;
    return XCB_NONE;
}

xcb_atom_t text_target(const halv_x11_reader &reader) {
    return first_offered(reader, {reader.atoms.utf8_string, reader.atoms.text_plain_utf8, XCB_ATOM_STRING});
}

xcb_atom_t rtf_target(const halv_x11_reader &reader) {
    return first_offered(reader, {reader.atoms.text_rtf, reader.atoms.application_rtf, reader.atoms.text_richtext});
}

xcb_atom_t image_target(const halv_x11_reader &reader) {
    return first_offered(reader, {reader.atoms.image_bmp, reader.atoms.image_png});
}

bool holds_file_list(const halv_x11_reader &reader) {
    return offered(reader, reader.atoms.uri_list) || offered(reader, reader.atoms.gnome_copied_files);
}

// Reads one target of the current owner, bounded by what the buffer may hold.
bool fetch(halv_clipboard_instance *instance, xcb_atom_t target, std::vector<unsigned char> *data) {
    halv_x11_reader &reader = clipboard_of(instance).reader;
    if (target == XCB_NONE) return false;
    xcb_atom_t type = XCB_NONE;
    const halv_x11_read result =
        halv_x11_reader_fetch(&reader, target, g_halv_clipboard_decompressed_limit.load(), data, &type);
    if (result == halv_x11_read::ok) return true;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[X11] The clipboard content was %s",
                            halv_x11_read_text(result));
    return false;
}

bool fill_buffer(halv_clipboard_instance *instance, const std::vector<unsigned char> &body, uint32_t format_id) {
    if (body.size() > UINT32_MAX ||
        !halvvchan_clipboard_ensure_capacity(static_cast<uint32_t>(body.size()), instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Unable to realloct memory! [%u]",
                                static_cast<unsigned>(std::min<size_t>(body.size(), UINT32_MAX)));
        return false;
    }
    if (!body.empty()) std::memcpy(instance->format_buffer, body.data(), body.size());
    instance->data_size = static_cast<uint32_t>(body.size());
    instance->format_id = format_id;
    return true;
}

std::shared_ptr<const std::vector<unsigned char>> shared_bytes(std::vector<unsigned char> bytes) {
    return std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
}

std::shared_ptr<const std::vector<unsigned char>> shared_bytes(const std::string &text) {
    return shared_bytes(std::vector<unsigned char>(text.begin(), text.end()));
}

// Takes back the change a failed ownership would have made.
void forget_self_change(halv_clipboard_instance *instance) {
    int32_t value = instance->self_change_counter.load();
    while (value > 0 && !instance->self_change_counter.compare_exchange_weak(value, value - 1)) {
    }
}

// A setter's content joins what we own. Only a new ownership changes the
// clipboard, so only then does the self-change counter go up, before the
// listener can see the change.
bool offer_content(halv_clipboard_instance *instance, std::vector<halv_x11_offer> offers) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display) return false;
    if (halv_x11_owner_add_offers(&clipboard.owner, std::move(offers))) return true;
    ++instance->self_change_counter;
    if (halv_x11_owner_acquire(&clipboard.owner)) return true;
    forget_self_change(instance);
    return false;
}

void list_format(uint32_t format_id, uint32_t *format_ids, uint32_t max_count, uint32_t *count) {
    if (format_ids != nullptr && *count < max_count) format_ids[*count] = format_id;
    ++*count;
}

}  // namespace

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    *count = 0;
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display) return;
    const halv_x11_read result = halv_x11_reader_fetch_targets(&clipboard.reader);
    if (result != halv_x11_read::ok) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[X11] The clipboard's target list was %s",
                                halv_x11_read_text(result));
        return;
    }
    // A file list is never sent, not even as its text.
    if (holds_file_list(clipboard.reader)) return;
    if (text_target(clipboard.reader) != XCB_NONE) list_format(kFormatText, format_ids, max_count, count);
    if (rtf_target(clipboard.reader) != XCB_NONE) list_format(HALV_CLIPBOARD_FORMAT_RTF, format_ids, max_count, count);
    if (image_target(clipboard.reader) != XCB_NONE) list_format(kFormatImage, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    if (!clipboard_of(instance).display) return false;
    switch (format_id) {
    case kFormatImage:
        return CopyClipboardImage(instance);
    case kFormatText:
        return CopyClipboardText(instance);
    case HALV_CLIPBOARD_FORMAT_RTF:
        return CopyClipboardRtf(instance);
    default:
        return false;
    }
}

bool CopyClipboardText(halv_clipboard_instance *instance) {
    const halv_x11_reader &reader = clipboard_of(instance).reader;
    const xcb_atom_t target = text_target(reader);
    std::vector<unsigned char> text;
    if (!fetch(instance, target, &text)) return false;
    if (target == XCB_ATOM_STRING) {
        const std::string utf8 = halvvchan_clipboard_latin1_to_utf8(text.data(), text.size());
        text.assign(utf8.begin(), utf8.end());
    }
    return fill_buffer(instance, halvvchan_clipboard_text_to_wire(text.data(), text.size()), kFormatText);
}

bool CopyClipboardRtf(halv_clipboard_instance *instance) {
    std::vector<unsigned char> rtf;
    if (!fetch(instance, rtf_target(clipboard_of(instance).reader), &rtf)) return false;
    return fill_buffer(instance, halvvchan_clipboard_rtf_to_wire(rtf.data(), rtf.size()), HALV_CLIPBOARD_FORMAT_RTF);
}

bool CopyClipboardImage(halv_clipboard_instance *instance) {
    const halv_x11_reader &reader = clipboard_of(instance).reader;
    const xcb_atom_t target = image_target(reader);
    std::vector<unsigned char> file;
    if (!fetch(instance, target, &file)) return false;
    std::vector<unsigned char> dib;
    uint64_t refused_size = 0;
    const halv_image_result result =
        target == reader.atoms.image_bmp
            ? halvvchan_clipboard_dib_from_bmp(file.data(), file.size(), &dib, &refused_size)
            : halvvchan_clipboard_dib_from_png(file.data(), file.size(), &dib, &refused_size);
    if (result == halv_image_result::too_large) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Image size is larger than maximum allowed. [%u]",
                                static_cast<unsigned>(std::min<uint64_t>(refused_size, UINT32_MAX)));
        return false;
    }
    if (result != halv_image_result::ok) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[X11] The clipboard image could not be read");
        return false;
    }
    return fill_buffer(instance, dib, kFormatImage);
}

bool AddToClipboard(halv_clipboard_instance *instance) {
    bool result = false;
    switch (instance->format_id) {
    case kFormatImage:
        result = SetClipboardImage(instance);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Set system clipboard contents with bimtap data");
        return result;
    case HALV_CLIPBOARD_FORMAT_RTF:
        result = SetClipboardRtf(instance);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Set system clipboard contents with RTF data");
        return result;
    case kFormatText:
        result = SetClipboardText(instance);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Set system clipboard contents with Unicode data");
        return result;
    default:
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "Unsupported clipboard format: [%d]", static_cast<int>(instance->format_id));
        return false;
    }
}

bool SetClipboardText(halv_clipboard_instance *instance) {
    const halv_x11_atoms &atoms = clipboard_of(instance).owner.atoms;
    auto as_utf8 = shared_bytes(halvvchan_clipboard_text_from_wire(instance->format_buffer, instance->data_size));
    auto as_latin1 = [](const std::vector<unsigned char> &utf8) {
        const std::string latin1 = halvvchan_clipboard_utf8_to_latin1(std::string(utf8.begin(), utf8.end()));
        return std::vector<unsigned char>(latin1.begin(), latin1.end());
    };
    return offer_content(instance, {{atoms.utf8_string, atoms.utf8_string, as_utf8, nullptr},
                                    {atoms.text_plain_utf8, atoms.text_plain_utf8, as_utf8, nullptr},
                                    {XCB_ATOM_STRING, XCB_ATOM_STRING, as_utf8, as_latin1}});
}

bool SetClipboardRtf(halv_clipboard_instance *instance) {
    const halv_x11_atoms &atoms = clipboard_of(instance).owner.atoms;
    auto rtf = shared_bytes(halvvchan_clipboard_rtf_from_wire(instance->format_buffer, instance->data_size));
    return offer_content(instance, {{atoms.text_rtf, atoms.text_rtf, rtf, nullptr},
                                    {atoms.application_rtf, atoms.application_rtf, rtf, nullptr}});
}

bool SetClipboardImage(halv_clipboard_instance *instance) {
    const halv_x11_atoms &atoms = clipboard_of(instance).owner.atoms;
    std::vector<unsigned char> bmp, png;
    if (!halvvchan_clipboard_bmp_from_dib(instance->format_buffer, instance->data_size, &bmp)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, HALV_CLPBD_RESULT_FAILURE,
                                "[X11] Refused a bitmap of %u bytes that does not hold together", instance->data_size);
        return false;
    }
    std::vector<halv_x11_offer> offers{{atoms.image_bmp, atoms.image_bmp, shared_bytes(std::move(bmp)), nullptr}};
    if (halvvchan_clipboard_png_from_dib(instance->format_buffer, instance->data_size, &png))
        offers.push_back({atoms.image_png, atoms.image_png, shared_bytes(std::move(png)), nullptr});
    return offer_content(instance, std::move(offers));
}

// A received Clear has raised the counter already: we own CLIPBOARD with
// nothing in it, which is one change, even when we owned it before.
void ClearClipboard(halv_clipboard_instance *instance) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display) return;
    halv_x11_owner_drop_offers(&clipboard.owner);
    if (!halv_x11_owner_acquire(&clipboard.owner)) forget_self_change(instance);
}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display) return 0;
    return halv_x11_owner_wait(&clipboard.owner);
}

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    close_clipboard(clipboard);
    clipboard.display = halv_x11_owner_open(&clipboard.owner, instance) &&
                        halv_x11_reader_open(&clipboard.reader, clipboard.owner.stop[0]);
    if (!clipboard.display) {
        close_clipboard(clipboard);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0,
                                "[X11] No X display with the XFIXES extension; the clipboard is not shared");
    }
    // Without a display the listener finds nothing to watch and ends at once.
    return halvvchan_clipboard_listener_thread_entry;
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (clipboard.display) halv_x11_owner_stop(&clipboard.owner);
}

void ReleaseClipboard(halv_clipboard_instance *instance) { close_clipboard(clipboard_of(instance)); }

bool ClipboardSendsObjectAttributes() { return false; }

bool ReceiveClearClipboard(halv_clipboard_instance *instance) { return halvvchan_clipboard_clear_local(instance); }

bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size) {
    return halvvchan_clipboard_add_local(instance, header, body, size);
}
