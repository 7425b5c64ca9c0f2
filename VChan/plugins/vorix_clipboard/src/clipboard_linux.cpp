// The X11 CLIPBOARD selection as the channel's local clipboard. The listener
// thread's connection owns and watches the selection; the transmit thread's
// connection reads what other clients own. Without a display every function
// does what the no-clipboard body did: nothing to send, nothing set.
#include "clipboard_linux.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

#include "clipboard_body_common.h"
#include "clipboard_image_codec.h"
#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_text_codec.h"
#include "x11_selection_owner.h"
#include "x11_selection_reader.h"
#include "zlib_codec.h"

namespace halv_x11_body {

namespace {

constexpr uint32_t kFormatImage = kHalvClipboardBodyFormatImage;
constexpr uint32_t kFormatText = kHalvClipboardBodyFormatText;
constexpr const char *kTag = "[X11]";

struct halv_x11_clipboard {
    halv_x11_owner owner;
    halv_x11_reader reader;
    bool display = false;
    // The receive thread's own: a Clear has come and no content of its
    // update has been offered yet; and whether the update emptied the
    // clipboard because a format of it could not be offered.
    bool update_open = false;
    bool update_emptied = false;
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
    clipboard.update_open = false;
    clipboard.update_emptied = false;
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
    // A transfer cut short by its deadline is worth a warning: the user's copy is lost.
    const bool slow = result == halv_x11_read::too_slow;
    halvvchan_clipboard_log(instance, slow ? HALV_CLPBD_LOG_WARNING : HALV_CLPBD_LOG_DETAIL,
                            slow ? HALV_CLPBD_RESULT_FAILURE : 0, "[X11] The clipboard content was %s",
                            halv_x11_read_text(result));
    return false;
}

std::shared_ptr<const std::vector<unsigned char>> shared_bytes(std::vector<unsigned char> bytes) {
    return std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
}


// Only a new ownership changes the clipboard, so only then does the
// self-change counter go up, before the listener can see the change.
bool take_ownership(halv_clipboard_instance *instance) {
    ++instance->self_change_counter;
    if (halv_x11_owner_acquire(&clipboard_of(instance).owner)) return true;
    halvvchan_clipboard_body_forget_self_change(instance);
    return false;
}

// The first content of an update replaces what was offered and takes
// CLIPBOARD with it, one ownership change; later formats of the same update
// join what we own.
bool offer_content(halv_clipboard_instance *instance, std::vector<halv_x11_offer> offers) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display) return false;
    if (clipboard.update_open) {
        clipboard.update_open = false;
        halv_x11_owner_set_offers(&clipboard.owner, std::move(offers));
        return take_ownership(instance);
    }
    if (halv_x11_owner_add_offers(&clipboard.owner, std::move(offers))) return true;
    return take_ownership(instance);
}

// A format of an update that cannot be offered still ends the content from
// before the update: CLIPBOARD is taken empty, once. A later format of the
// update that can be offered takes it again with that content.
void empty_for_refused_format(halv_clipboard_instance *instance) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display || !clipboard.update_open || clipboard.update_emptied) return;
    clipboard.update_emptied = true;
    halv_x11_owner_drop_offers(&clipboard.owner);
    take_ownership(instance);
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
    if (text_target(clipboard.reader) != XCB_NONE)
        halvvchan_clipboard_body_list_format(kFormatText, format_ids, max_count, count);
    if (rtf_target(clipboard.reader) != XCB_NONE)
        halvvchan_clipboard_body_list_format(HALV_CLIPBOARD_FORMAT_RTF, format_ids, max_count, count);
    if (image_target(clipboard.reader) != XCB_NONE)
        halvvchan_clipboard_body_list_format(kFormatImage, format_ids, max_count, count);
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

namespace {

uint64_t latin1_as_utf8_size(const std::vector<unsigned char> &latin1) {
    uint64_t size = latin1.size();
    for (unsigned char byte : latin1) size += byte >= 0x80 ? 1 : 0;
    return size;
}

}  // namespace

// Every form of one content stays within the body limit, and at most two
// forms of it live at once: a form is refused before it is made, and its
// source goes once it exists.
bool CopyClipboardText(halv_clipboard_instance *instance) {
    const halv_x11_reader &reader = clipboard_of(instance).reader;
    const xcb_atom_t target = text_target(reader);
    std::vector<unsigned char> text;
    if (!fetch(instance, target, &text)) return false;
    if (target == XCB_ATOM_STRING) {
        if (!halvvchan_clipboard_body_within_limit(instance, kTag, "UTF-8 form", latin1_as_utf8_size(text)))
            return false;
        const std::string utf8 = halvvchan_clipboard_latin1_to_utf8(text.data(), text.size());
        text = std::vector<unsigned char>();
        text.assign(utf8.begin(), utf8.end());
    }
    return halvvchan_clipboard_body_fill_buffer_with_text(instance, kTag, text);
}

bool CopyClipboardRtf(halv_clipboard_instance *instance) {
    std::vector<unsigned char> rtf;
    if (!fetch(instance, rtf_target(clipboard_of(instance).reader), &rtf)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_rtf(instance, rtf);
}

bool CopyClipboardImage(halv_clipboard_instance *instance) {
    const halv_x11_reader &reader = clipboard_of(instance).reader;
    const xcb_atom_t target = image_target(reader);
    std::vector<unsigned char> file;
    if (!fetch(instance, target, &file)) return false;
    return halvvchan_clipboard_body_fill_buffer_with_image(instance, kTag, file, target == reader.atoms.image_bmp);
}

namespace {

bool set_format(halv_clipboard_instance *instance) {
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

}  // namespace

bool AddToClipboard(halv_clipboard_instance *instance) {
    const bool result = set_format(instance);
    if (!result) empty_for_refused_format(instance);
    return result;
}

namespace {

using halv_bytes = std::vector<unsigned char>;

// What the offers of a received format hold until the desktop asks: the
// message as it came over the channel, compact as the peer sent it (a zlib
// body is a small fraction of the forms made of it, and a message never
// exceeds the channel's limit), with the size of its channel form. A form is
// made when first asked for and lives as long as a request holds it; the
// owner refuses a request whose form would take the forms held past the
// body limit.
struct halv_kept_shape {
    bool zlib = false;
    uint32_t size = 0;  // of the channel form
};

struct halv_received_form {
    std::shared_ptr<const halv_bytes> kept;
    halv_kept_shape shape;
};

halv_received_form keep_received(const halv_clipboard_instance *instance) {
    halv_received_form form;
    form.shape.size = instance->data_size;
    const unsigned char *start = instance->format_buffer;
    uint32_t length = instance->data_size;
    if (instance->received_message != nullptr) {
        start = instance->received_message;
        length = instance->received_message_size;
        form.shape.zlib = instance->received_message_zlib;
    }
    form.kept = shared_bytes(length != 0 ? halv_bytes(start, start + length) : halv_bytes());
    return form;
}

// The channel form again, behind `room` bytes left for a header; empty when
// the kept message no longer gives it.
halv_bytes channel_form(const halv_bytes &kept, halv_kept_shape shape, size_t room) {
    if (!shape.zlib) {
        halv_bytes out(room);
        out.insert(out.end(), kept.begin(), kept.end());
        return out;
    }
    halv_bytes out(room + shape.size);
    if (shape.size != 0 &&
        !decompress_into(kept.data(), static_cast<uint32_t>(kept.size()), out.data() + room, shape.size))
        return {};
    return out;
}

using halv_maker = halv_x11_maker;

// A form made from the kept message on request.
std::shared_ptr<halv_x11_form> form_of_message(const halv_received_form &message, halv_maker make, uint64_t bound) {
    auto form = std::make_shared<halv_x11_form>();
    form->source = message.kept;
    form->make = std::move(make);
    form->bound = bound;
    return form;
}

// A form made from another form.
std::shared_ptr<halv_x11_form> form_of_form(std::shared_ptr<halv_x11_form> base, halv_maker make, uint64_t bound) {
    auto form = std::make_shared<halv_x11_form>();
    form->base = std::move(base);
    form->make = std::move(make);
    form->bound = bound;
    return form;
}

halv_x11_offer offer_of(xcb_atom_t target, std::shared_ptr<halv_x11_form> form) {
    return {target, target, std::move(form)};
}

halv_bytes utf8_of(const halv_bytes &kept, halv_kept_shape shape) {
    const halv_bytes wire = channel_form(kept, shape, 0);
    return halvvchan_clipboard_text_from_wire_bytes(wire.data(), wire.size());
}

}  // namespace

// The UTF-8 form is made once for both of its names; the Latin-1 form is
// made from it.
bool SetClipboardText(halv_clipboard_instance *instance) {
    const halv_x11_atoms &atoms = clipboard_of(instance).owner.atoms;
    const uint64_t size = halvvchan_clipboard_text_from_wire_size(instance->format_buffer, instance->data_size);
    if (!halvvchan_clipboard_body_within_limit(instance, kTag, "UTF-8 form", size)) return false;
    const halv_received_form message = keep_received(instance);
    const halv_kept_shape shape = message.shape;
    auto utf8 = form_of_message(message, [shape](const halv_bytes &kept) { return utf8_of(kept, shape); }, size);
    // One byte or none for each UTF-8 sequence.
    auto latin1 = form_of_form(
        utf8, [](const halv_bytes &utf8) { return halvvchan_clipboard_utf8_to_latin1(utf8.data(), utf8.size()); },
        size);
    return offer_content(instance, {offer_of(atoms.utf8_string, utf8), offer_of(atoms.text_plain_utf8, utf8),
                                    offer_of(XCB_ATOM_STRING, latin1)});
}

bool SetClipboardRtf(halv_clipboard_instance *instance) {
    const halv_x11_atoms &atoms = clipboard_of(instance).owner.atoms;
    const halv_received_form message = keep_received(instance);
    const halv_kept_shape shape = message.shape;
    // The bytes before the first NUL, cut in place.
    auto rtf = form_of_message(
        message,
        [shape](const halv_bytes &kept) {
            halv_bytes rtf = channel_form(kept, shape, 0);
            rtf.resize(static_cast<size_t>(std::find(rtf.begin(), rtf.end(), 0) - rtf.begin()));
            return rtf;
        },
        shape.size);
    return offer_content(instance, {offer_of(atoms.text_rtf, rtf), offer_of(atoms.application_rtf, rtf)});
}

// The image bound holds for what arrives as it does for what is sent: a body
// past it is refused before any form of it is made.
bool SetClipboardImage(halv_clipboard_instance *instance) {
    const halv_x11_atoms &atoms = clipboard_of(instance).owner.atoms;
    halv_dib_facts facts;
    if (!halvvchan_clipboard_body_received_image(instance, kTag, &facts)) return false;
    const halv_received_form message = keep_received(instance);
    const halv_kept_shape shape = message.shape;
    // The body inflated straight behind room for the file header.
    halv_maker as_bmp = [shape](const halv_bytes &kept) {
        halv_bytes bmp = channel_form(kept, shape, HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE);
        if (bmp.empty() || !halvvchan_clipboard_bmp_file_header(bmp.data() + HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE,
                                                                shape.size, bmp.data()))
            return halv_bytes();
        return bmp;
    };
    std::vector<halv_x11_offer> offers{
        offer_of(atoms.image_bmp,
                 form_of_message(message, std::move(as_bmp), uint64_t(shape.size) + HALV_CLIPBOARD_BMP_FILE_HEADER_SIZE))};
    if (facts.has_png) {
        halv_maker as_png = [shape](const halv_bytes &kept) {
            const halv_bytes dib = channel_form(kept, shape, 0);
            halv_bytes png;
            if (!halvvchan_clipboard_png_from_dib(dib.data(), dib.size(), &png)) png.clear();
            return png;
        };
        // Rows the encoder cannot shrink are stored with a filter byte each,
        // in blocks and chunks of a few bytes' framing.
        const uint64_t png_bound = uint64_t(shape.size) + shape.size / 128 + facts.height + (64u << 10);
        offers.push_back(offer_of(atoms.image_png, form_of_message(message, std::move(as_png), png_bound)));
    }
    return offer_content(instance, std::move(offers));
}

// A Clear begins an update. Taking CLIPBOARD empty here and adding the
// content to it afterwards let a reader that came in between find it owned
// with no targets, and adding content changes no owner, so that reader never
// looked again. So nothing changes until the update's first format (see
// offer_content): whatever is on the clipboard stays there until then, and
// the change the received Clear counted comes later.
void ClearClipboard(halv_clipboard_instance *instance) {
    halv_x11_clipboard &clipboard = clipboard_of(instance);
    if (!clipboard.display) return;
    halvvchan_clipboard_body_forget_self_change(instance);
    clipboard.update_open = true;
    clipboard.update_emptied = false;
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

}  // namespace halv_x11_body
