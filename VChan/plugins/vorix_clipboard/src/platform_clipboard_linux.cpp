// The Linux plug-in's local clipboard, one body per half chosen when the half
// starts, in this order: the clipboard the hosting process offers, where the
// client half finds one (the client offers its session window's own on a
// Wayland desktop, where a program without a focused window can neither read
// nor set the clipboard); else, on a Wayland desktop whose compositor
// advertises the data-control protocol, that (a relay or an agent has no
// window); else the X11 CLIPBOARD selection. The log says which and why.
#include <atomic>
#include <string>

#include "clipboard_data_control.h"
#include "clipboard_desktop.h"
#include "clipboard_instance.h"
#include "clipboard_linux.h"
#include "platform_clipboard.h"

namespace {

// The x11 value is also what the default branch of each switch below serves, so a new body needs
// its own case in each of them.
enum class halv_body { x11, desktop, data_control };

// Index 0 is the client half, index 1 the server half. The choice is atomic because the receive
// and transmit threads are already running when StartWatchingClipboard stores it; a call that
// comes before the choice goes to the X11 body.
std::atomic<halv_body> g_bodies[2] = {{halv_body::x11}, {halv_body::x11}};

// Any server_flag other than 0 selects the server's entry. The value is read afresh on each call,
// so a caller follows the body chosen last.
halv_body body_of(const halv_clipboard_instance *instance) {
    return g_bodies[instance->server_flag != 0 ? 1 : 0].load();
}

}  // namespace

// The listing and the copy that follows it each look the body up, and format ids are passed on
// unchanged. The bodies share the names of these functions and differ only in their namespace.
void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::SupportedFormatsOnClipboard(instance, format_ids, max_count, count);
    case halv_body::data_control:
        return halv_data_control_body::SupportedFormatsOnClipboard(instance, format_ids, max_count, count);
    default:
        return halv_x11_body::SupportedFormatsOnClipboard(instance, format_ids, max_count, count);
    }
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::CopyClipboardFormat(instance, format_id);
    case halv_body::data_control:
        return halv_data_control_body::CopyClipboardFormat(instance, format_id);
    default:
        return halv_x11_body::CopyClipboardFormat(instance, format_id);
    }
}

// The half's format buffer is the source whichever body runs, so nothing but the instance has to
// be passed on.
bool AddToClipboard(halv_clipboard_instance *instance) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::AddToClipboard(instance);
    case halv_body::data_control:
        return halv_data_control_body::AddToClipboard(instance);
    default:
        return halv_x11_body::AddToClipboard(instance);
    }
}

void ClearClipboard(halv_clipboard_instance *instance) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::ClearClipboard(instance);
    case halv_body::data_control:
        return halv_data_control_body::ClearClipboard(instance);
    default:
        return halv_x11_body::ClearClipboard(instance);
    }
}

// Reached from the half's third thread, which starts only after StartWatchingClipboard has
// returned its entry, so the body is settled by then.
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::WaitForNewDataOnClipboard(instance);
    case halv_body::data_control:
        return halv_data_control_body::WaitForNewDataOnClipboard(instance);
    default:
        return halv_x11_body::WaitForNewDataOnClipboard(instance);
    }
}

// Tries the bodies in order of preference and returns the entry of the one that takes the half.
// The choice is made anew at each start and holds for the stop and the release that follow.
vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance) {
    std::atomic<halv_body> &body = g_bodies[instance->server_flag != 0 ? 1 : 0];
    // Only the client half asks for an offered clipboard; the server half gets null here and goes
    // straight on to data control.
    const sHALV_DESKTOP_CLIPBOARD *desktop =
        instance->server_flag == 0 ? halv_desktop_body::offered_clipboard() : nullptr;
    if (desktop != nullptr) {
        // Stored before the desktop body starts, so that calls made from then on already reach it.
        body = halv_body::desktop;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                "Clipboard body: the desktop's, which the program offers");
        return halv_desktop_body::StartWatchingClipboard(instance, desktop);
    }
    // Filled by the data-control body when it declines, and used as the reason in the X11 log line
    // below.
    std::string why;
    const vorix_os_thread_entry data_control = halv_data_control_body::StartWatchingClipboard(instance, &why);
    // Here the start itself is the test: a null entry means the body cannot serve this half, so
    // the choice is stored only after it succeeded.
    if (data_control != nullptr) {
        body = halv_body::data_control;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0,
                                "Clipboard body: Wayland data control, as no window's clipboard is offered and "
                                "the compositor advertises it");
        return data_control;
    }
    // Stored although it is also the initial value, since an earlier start of the same half may
    // have left another body here.
    body = halv_body::x11;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Clipboard body: X11, as %s", why.c_str());
    return halv_x11_body::StartWatchingClipboard(instance);
}

// Goes to the body chosen at the start and leaves the choice in place, because ReleaseClipboard
// must still find the same body afterwards.
void StopWatchingClipboard(halv_clipboard_instance *instance) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::StopWatchingClipboard(instance);
    case halv_body::data_control:
        return halv_data_control_body::StopWatchingClipboard(instance);
    default:
        return halv_x11_body::StopWatchingClipboard(instance);
    }
}

void ReleaseClipboard(halv_clipboard_instance *instance) {
    switch (body_of(instance)) {
    case halv_body::desktop:
        return halv_desktop_body::ReleaseClipboard(instance);
    case halv_body::data_control:
        return halv_data_control_body::ReleaseClipboard(instance);
    default:
        return halv_x11_body::ReleaseClipboard(instance);
    }
}

// No body on this platform has an object attribute sent ahead of the data, so the answer does not
// depend on the half.
bool ClipboardSendsObjectAttributes() { return false; }

// Received messages skip the switch: the local step takes them for any body.
bool ReceiveClearClipboard(halv_clipboard_instance *instance) { return halvvchan_clipboard_clear_local(instance); }

bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size) {
    return halvvchan_clipboard_add_local(instance, header, body, size);
}
