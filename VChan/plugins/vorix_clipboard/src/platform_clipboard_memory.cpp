#include <cstring>

#include "clipboard_instance.h"
#include "memory_clipboard.h"
#include "platform_clipboard.h"

namespace {

halv_memory_clipboard g_clipboards[2];

halv_memory_clipboard &clipboard_of(const halv_clipboard_instance *instance) {
    return g_clipboards[instance->server_flag != 0 ? 1 : 0];
}

void note_change(halv_memory_clipboard &clipboard) {
    ++clipboard.change_count;
    clipboard.changed.notify_all();
}

}  // namespace

halv_memory_clipboard &halv_memory_clipboard_of_half(uint32_t half) { return g_clipboards[half != 0 ? 1 : 0]; }

void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    uint32_t listed = 0;
    for (const auto &format : clipboard.formats) {
        if (format_ids != nullptr && listed < max_count) format_ids[listed] = format.first;
        ++listed;
    }
    *count = listed;
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    for (const auto &format : clipboard.formats) {
        if (format.first != format_id) continue;
        const auto size = static_cast<uint32_t>(format.second.size());
        if (!halvvchan_clipboard_ensure_capacity(size, instance)) return false;
        if (size != 0) std::memcpy(instance->format_buffer, format.second.data(), size);
        instance->data_size = size;
        instance->format_id = format_id;
        return true;
    }
    return false;
}

// The counter goes up before the change can be seen, so the listener never
// takes this change for a user's.
bool AddToClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    std::vector<unsigned char> bytes(instance->format_buffer, instance->format_buffer + instance->data_size);
    ++instance->self_change_counter;
    bool replaced = false;
    for (auto &format : clipboard.formats) {
        if (format.first != instance->format_id) continue;
        format.second = std::move(bytes);
        replaced = true;
        break;
    }
    if (!replaced) clipboard.formats.emplace_back(instance->format_id, std::move(bytes));
    note_change(clipboard);
    return true;
}

void ClearClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    clipboard.formats.clear();
    note_change(clipboard);
}

int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::unique_lock<std::mutex> hold(clipboard.lock);
    clipboard.listener_waiting = true;
    clipboard.changed.notify_all();
    clipboard.changed.wait(hold, [&] {
        return clipboard.stop_watching || clipboard.change_count != clipboard.seen_by_listener;
    });
    clipboard.listener_waiting = false;
    if (clipboard.stop_watching) return 0;
    const uint64_t changes = clipboard.change_count - clipboard.seen_by_listener;
    clipboard.seen_by_listener = clipboard.change_count;
    return changes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(changes);
}

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    clipboard.stop_watching = false;
    clipboard.seen_by_listener = clipboard.change_count;
    return halvvchan_clipboard_listener_thread_entry;
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    clipboard.stop_watching = true;
    clipboard.changed.notify_all();
}

void ReleaseClipboard(halv_clipboard_instance *) {}

bool ClipboardSendsObjectAttributes() { return false; }

bool ReceiveClearClipboard(halv_clipboard_instance *instance) { return halvvchan_clipboard_clear_local(instance); }

bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size) {
    return halvvchan_clipboard_add_local(instance, header, body, size);
}
