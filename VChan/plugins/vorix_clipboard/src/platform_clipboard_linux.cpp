// The Linux plug-in's local clipboard, one body per half chosen when the half
// starts: the clipboard the hosting process offers, where the client half
// finds one (the client offers its session window's own on a Wayland
// desktop, where a program without a focused window can neither read nor
// set the clipboard), else the X11 CLIPBOARD selection. The server half, in
// the host's agent, keeps X11.
#include <atomic>

#include "clipboard_desktop.h"
#include "clipboard_instance.h"
#include "clipboard_linux.h"
#include "platform_clipboard.h"

namespace {

std::atomic<bool> g_desktop_body[2];

bool uses_desktop(const halv_clipboard_instance *instance) {
    return g_desktop_body[instance->server_flag != 0 ? 1 : 0].load();
}

}  // namespace

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    if (uses_desktop(instance))
        halv_desktop_body::SupportedFormatsOnClipboard(instance, format_ids, max_count, count);
    else
        halv_x11_body::SupportedFormatsOnClipboard(instance, format_ids, max_count, count);
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    return uses_desktop(instance) ? halv_desktop_body::CopyClipboardFormat(instance, format_id)
                                  : halv_x11_body::CopyClipboardFormat(instance, format_id);
}

bool AddToClipboard(halv_clipboard_instance *instance) {
    return uses_desktop(instance) ? halv_desktop_body::AddToClipboard(instance)
                                  : halv_x11_body::AddToClipboard(instance);
}

void ClearClipboard(halv_clipboard_instance *instance) {
    if (uses_desktop(instance))
        halv_desktop_body::ClearClipboard(instance);
    else
        halv_x11_body::ClearClipboard(instance);
}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    return uses_desktop(instance) ? halv_desktop_body::WaitForNewDataOnClipboard(instance)
                                  : halv_x11_body::WaitForNewDataOnClipboard(instance);
}

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance) {
    const sHALV_DESKTOP_CLIPBOARD *desktop =
        instance->server_flag == 0 ? halv_desktop_body::offered_clipboard() : nullptr;
    g_desktop_body[instance->server_flag != 0 ? 1 : 0] = desktop != nullptr;
    return desktop != nullptr ? halv_desktop_body::StartWatchingClipboard(instance, desktop)
                              : halv_x11_body::StartWatchingClipboard(instance);
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    if (uses_desktop(instance))
        halv_desktop_body::StopWatchingClipboard(instance);
    else
        halv_x11_body::StopWatchingClipboard(instance);
}

void ReleaseClipboard(halv_clipboard_instance *instance) {
    if (uses_desktop(instance))
        halv_desktop_body::ReleaseClipboard(instance);
    else
        halv_x11_body::ReleaseClipboard(instance);
}

bool ClipboardSendsObjectAttributes() { return false; }

bool ReceiveClearClipboard(halv_clipboard_instance *instance) { return halvvchan_clipboard_clear_local(instance); }

bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size) {
    return halvvchan_clipboard_add_local(instance, header, body, size);
}
