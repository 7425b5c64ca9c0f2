/*
 * Keeps one clipboard per half in process memory, as a list of formats that each own a block of
 * bytes. Adding, clearing and the test calls change that list under the clipboard's lock, raise
 * its change count and wake the waiters; the listener compares the count with the last one it saw
 * to learn how many changes it missed. Blocks come from the half's KeptBlocks store and go back to
 * it, or move over whole from the format buffer. Watching must be started before the listener
 * waits, and stopping it ends the wait.
 */
#include <cstring>

#include "clipboard_instance.h"
#include "memory_clipboard.h"
#include "platform_clipboard.h"

namespace {

// Index 0 is the client half, index 1 the server half. They are static, so their content and
// counts outlive a stop and restart of a half.
halv_memory_clipboard g_clipboards[2];

halv_memory_clipboard &clipboard_of(const halv_clipboard_instance *instance) {
    return g_clipboards[instance->server_flag != 0 ? 1 : 0];
}

// The caller must hold the clipboard's lock. It wakes all waiters because the listener and the
// test calls wait on the same condition with different predicates.
void note_change(halv_memory_clipboard &clipboard) {
    ++clipboard.change_count;
    clipboard.changed.notify_all();
}

}  // namespace

halv_memory_clipboard &halv_memory_clipboard_of_half(uint32_t half) { return g_clipboards[half != 0 ? 1 : 0]; }

// The block is as large as the format buffer a body of this size takes, so
// that either finds the other's block again.
halv_memory_format halv_memory_format_copy(KeptBlocks &kept, uint32_t id, const unsigned char *data, uint32_t size) {
    halv_memory_format format;
    format.id = id;
    uint64_t capacity = 0;
    // Rounds up to a multiple of 256 that is larger than the size: 0 and 255 give 256, while 256
    // gives 512. The sum is done in 64 bits, so a size near the 32-bit limit does not wrap to a
    // tiny block.
    format.bytes.reset(kept.take((uint64_t(size) + 256u) & ~uint64_t(0xFF), &capacity));
    // A format without bytes is how failure is reported; callers test bytes, since the id is
    // already set.
    if (!format.bytes) return format;
    if (size != 0) std::memcpy(format.bytes.get(), data, size);
    format.size = size;
    return format;
}

// Hands the blocks back, the largest last and through give_body. The index formats.size() stands
// for none found yet, and a tie keeps the earlier one: sizes 10, 40, 40 pick index 1, so 0 and 2
// go to give and 1 to give_body. An empty list does nothing.
void halv_memory_formats_let_go(KeptBlocks &kept, std::vector<halv_memory_format> formats) {
    size_t largest = formats.size();
    for (size_t i = 0; i < formats.size(); ++i)
        if (largest == formats.size() || formats[i].size > formats[largest].size) largest = i;
    for (size_t i = 0; i < formats.size(); ++i)
        if (i != largest) kept.give(formats[i].bytes.release());
    if (largest != formats.size()) kept.give_body(formats[largest].bytes.release());
}

// The count is the full number of formats even when the list is shorter: with 5 formats and a
// max_count of 3, three ids are written and the count is 5. A null list only counts.
void SupportedFormatsOnClipboard(halv_clipboard_instance *instance, uint32_t *format_ids, uint32_t max_count,
                                 uint32_t *count) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    uint32_t listed = 0;
    for (const auto &format : clipboard.formats) {
        if (format_ids != nullptr && listed < max_count) format_ids[listed] = format.id;
        ++listed;
    }
    *count = listed;
}

bool CopyClipboardFormat(halv_clipboard_instance *instance, uint32_t format_id) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    for (const auto &format : clipboard.formats) {
        if (format.id != format_id) continue;
        const uint32_t size = format.size;
        // Done before the copy because it may replace the format buffer. An empty format passes
        // through here too and counts as success.
        if (!halvvchan_clipboard_ensure_capacity(size, instance)) return false;
        if (size != 0) std::memcpy(instance->format_buffer, format.bytes.get(), size);
        // Size and id are set only once the bytes are in place, so that they describe what the
        // buffer holds.
        instance->data_size = size;
        instance->format_id = format_id;
        return true;
    }
    return false;
}

namespace {

// A large format buffer (one the half would give back once the body is on
// the clipboard) becomes the clipboard's copy as it is; a small one is copied.
halv_memory_format take_format_buffer(halv_clipboard_instance *instance) {
    // The capacity decides, not the data size: a small body in a large buffer still moves over
    // whole.
    if (instance->capacity <= kHalvClipboardKeptBlock)
        return halv_memory_format_copy(instance->kept_blocks, instance->format_id, instance->format_buffer,
                                       instance->data_size);
    halv_memory_format format;
    format.id = instance->format_id;
    format.bytes.reset(instance->format_buffer);
    format.size = instance->data_size;
    // The clipboard now owns the block. Clearing pointer, capacity and size together keeps it from
    // being freed twice and makes the next use of the buffer get a new one.
    instance->format_buffer = nullptr;
    instance->capacity = 0;
    instance->data_size = 0;
    return format;
}

}  // namespace

// The counter goes up before the change can be seen, so the listener never
// takes this change for a user's.
bool AddToClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    halv_memory_format added = take_format_buffer(instance);
    // Leaves before the counter or the list is touched, so a failed add is no change at all.
    if (!added.bytes) return false;
    ++instance->self_change_counter;
    std::vector<halv_memory_format> replaced;
    // Replaces the first format with the same id in its place, so the order of the list stays. The
    // old one is moved aside first, to give its block back below.
    for (auto &format : clipboard.formats) {
        if (format.id != added.id) continue;
        replaced.push_back(std::move(format));
        format = std::move(added);
        break;
    }
    // An empty list here means that no id matched, and then the added format has not been moved
    // from yet.
    if (replaced.empty()) clipboard.formats.push_back(std::move(added));
    halv_memory_formats_let_go(instance->kept_blocks, std::move(replaced));
    note_change(clipboard);
    return true;
}

void ClearClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    halv_memory_formats_let_go(instance->kept_blocks, std::move(clipboard.formats));
    // Puts the list in a definite empty state after the move. The change is counted even if the
    // clipboard was empty before.
    clipboard.formats.clear();
    note_change(clipboard);
}

// Returns at once if changes came in since the last call. With 4 seen and a count of 7 it returns
// 3 and marks 7 as seen.
int32_t WaitForNewDataOnClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::unique_lock<std::mutex> hold(clipboard.lock);
    // Announced under the lock and before the wait, so that a test waiting for an idle listener is
    // woken to look again.
    clipboard.listener_waiting = true;
    clipboard.changed.notify_all();
    clipboard.changed.wait(hold, [&] {
        return clipboard.stop_watching || clipboard.change_count != clipboard.seen_by_listener;
    });
    clipboard.listener_waiting = false;
    // Checked first, so a stop wins over changes that came with it. Past this line the difference
    // is at least 1, which keeps 0 free to mean stopped.
    if (clipboard.stop_watching) return 0;
    const uint64_t changes = clipboard.change_count - clipboard.seen_by_listener;
    clipboard.seen_by_listener = clipboard.change_count;
    return changes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(changes);
}

vorix_os_thread_entry StartWatchingClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    clipboard.stop_watching = false;
    // What is on the clipboard at the start is not news; the first wait blocks until the next
    // change.
    clipboard.seen_by_listener = clipboard.change_count;
    return halvvchan_clipboard_listener_thread_entry;
}

void StopWatchingClipboard(halv_clipboard_instance *instance) {
    halv_memory_clipboard &clipboard = clipboard_of(instance);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    // Set under the lock, so the listener cannot miss it between testing its predicate and going
    // to sleep. It stays set until the next start, and until then each wait returns 0.
    clipboard.stop_watching = true;
    clipboard.changed.notify_all();
}

// Nothing to release: the clipboards are static and keep their formats for the next start.
void ReleaseClipboard(halv_clipboard_instance *) {}

bool ClipboardSendsObjectAttributes() { return false; }

bool ReceiveClearClipboard(halv_clipboard_instance *instance) { return halvvchan_clipboard_clear_local(instance); }

bool ReceiveClipboardFormat(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                            const unsigned char *body, uint32_t size) {
    return halvvchan_clipboard_add_local(instance, header, body, size);
}
