// The test build's own calls (halv_clpbd_test.h).
#include <chrono>
#include <cstring>
#include <utility>

#include "clipboard_instance.h"
#include "halv_clpbd_test.h"
#include "memory_clipboard.h"

namespace {

// Any value other than the server constant selects the client.
halv_clipboard_instance &instance_of_half(uint32_t half) {
    return half == HALV_CLPBD_TEST_SERVER ? g_halv_clipboard_server : g_halv_clipboard_client;
}

}  // namespace

extern "C" {

// Replaces the whole clipboard of a half as a user's copy would: the self-change counter is not
// raised. A count of 0 needs no arrays and empties the clipboard.
int32_t halv_clpbd_test_set_clipboard(uint32_t half, const uint32_t *format_ids, const void *const *data,
                                      const uint32_t *sizes, uint32_t count) {
    if (count != 0 && (format_ids == nullptr || data == nullptr || sizes == nullptr)) return 0;
    halv_memory_clipboard &clipboard = halv_memory_clipboard_of_half(half);
    KeptBlocks &kept = instance_of_half(half).kept_blocks;
    std::lock_guard<std::mutex> hold(clipboard.lock);
    // The new content first, so that it may take the block the last copy
    // left behind before this one lets go of its own.
    std::vector<halv_memory_format> formats;
    for (uint32_t i = 0; i < count; ++i) {
        formats.push_back(
            halv_memory_format_copy(kept, format_ids[i], static_cast<const unsigned char *>(data[i]), sizes[i]));
        // On a failed copy the formats made so far, including the one without bytes, are let go
        // and the clipboard keeps its old content, with no change counted.
        if (!formats.back().bytes) {
            halv_memory_formats_let_go(kept, std::move(formats));
            return 0;
        }
    }
    // After the swap the local list holds the old content, whose blocks go back to the store.
    std::swap(formats, clipboard.formats);
    halv_memory_formats_let_go(kept, std::move(formats));
    // One call is one change, however many formats it set.
    ++clipboard.change_count;
    clipboard.changed.notify_all();
    return 1;
}

// Returns the number of formats present, not the number written, so a caller can pass null first
// to learn the capacity it needs.
uint32_t halv_clpbd_test_list_formats(uint32_t half, uint32_t *format_ids, uint32_t capacity) {
    halv_memory_clipboard &clipboard = halv_memory_clipboard_of_half(half);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    for (uint32_t i = 0; format_ids != nullptr && i < capacity && i < clipboard.formats.size(); ++i)
        format_ids[i] = clipboard.formats[i].id;
    return static_cast<uint32_t>(clipboard.formats.size());
}

// Copies as much as fits but reports the full size: a format of 100 bytes read with a capacity of
// 64 gives 64 bytes, a size of 100 and the result 1.
int32_t halv_clpbd_test_read_format(uint32_t half, uint32_t format_id, void *buffer, uint32_t capacity,
                                    uint32_t *size) {
    halv_memory_clipboard &clipboard = halv_memory_clipboard_of_half(half);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    for (const auto &format : clipboard.formats) {
        if (format.id != format_id) continue;
        const uint32_t stored = format.size;
        if (size != nullptr) *size = stored;
        if (buffer != nullptr && stored != 0) std::memcpy(buffer, format.bytes.get(), stored < capacity ? stored : capacity);
        return 1;
    }
    // The size is 0 for a missing format and for an empty one; only the result tells them apart.
    if (size != nullptr) *size = 0;
    return 0;
}

uint64_t halv_clpbd_test_change_count(uint32_t half) {
    halv_memory_clipboard &clipboard = halv_memory_clipboard_of_half(half);
    std::lock_guard<std::mutex> hold(clipboard.lock);
    return clipboard.change_count;
}

// Returns the current count whether the wait succeeded or ran out, so the caller compares it with
// after_count. If the count is already higher, it returns without waiting.
uint64_t halv_clpbd_test_wait_for_change(uint32_t half, uint64_t after_count, uint32_t safety_bound_ms) {
    halv_memory_clipboard &clipboard = halv_memory_clipboard_of_half(half);
    std::unique_lock<std::mutex> hold(clipboard.lock);
    clipboard.changed.wait_for(hold, std::chrono::milliseconds(safety_bound_ms),
                               [&] { return clipboard.change_count > after_count; });
    return clipboard.change_count;
}

// Returns 1 once the listener waits and has seen every change, 0 when the bound runs out.
int32_t halv_clpbd_test_wait_listener_idle(uint32_t half, uint32_t safety_bound_ms) {
    halv_memory_clipboard &clipboard = halv_memory_clipboard_of_half(half);
    std::unique_lock<std::mutex> hold(clipboard.lock);
    return clipboard.changed.wait_for(hold, std::chrono::milliseconds(safety_bound_ms), [&] {
        // Waiting alone is not enough: right after a change the flag is still set although the
        // listener has yet to wake, and only the differing counts show that.
        return clipboard.listener_waiting && clipboard.seen_by_listener == clipboard.change_count;
    }) ? 1 : 0;
}

// Overwrites the direction of the server half alone; the client's is left as it is.
void halv_clpbd_test_set_server_direction(uint32_t direction) { g_halv_clipboard_server.direction = direction; }

int32_t halv_clpbd_test_ensure_capacity(uint32_t half, uint32_t size, uint32_t *capacity, const void **block) {
    halv_clipboard_instance &instance = instance_of_half(half);
    // Held over the call and both reads, so that capacity and block belong to the same moment.
    // They are filled in on failure too.
    vorix_os_mutex_get(&instance.buffer_mutex);
    const int32_t result = halvvchan_clipboard_ensure_capacity(size, &instance);
    if (capacity != nullptr) *capacity = instance.capacity;
    // The block still belongs to the instance; the pointer serves for comparing and may be stale
    // as soon as the mutex is put back.
    if (block != nullptr) *block = instance.format_buffer;
    vorix_os_mutex_put(&instance.buffer_mutex);
    return result;
}

// One limit for the whole process, so it holds for both halves and stays until it is set again.
void halv_clpbd_test_set_decompressed_limit(uint32_t bytes) { g_halv_clipboard_decompressed_limit = bytes; }

// Also a single process-wide value, which a test that changes it has to put back itself.
void halv_clpbd_test_set_exit_wait(uint32_t ms) { g_halv_clipboard_exit_wait_ms = ms; }

// A snapshot of an atomic: the half's threads may have changed it by the time the caller looks.
int32_t halv_clpbd_test_self_change_counter(uint32_t half) { return instance_of_half(half).self_change_counter.load(); }

uint32_t halv_clpbd_test_handshake_state(uint32_t half) { return instance_of_half(half).state.load(); }

uint32_t halv_clpbd_test_direction(uint32_t half) { return instance_of_half(half).direction.load(); }

// Read from the store that the half's format buffer and its memory clipboard share, so it covers
// both.
uint64_t halv_clpbd_test_fresh_large_blocks(uint32_t half) {
    return instance_of_half(half).kept_blocks.fresh_large_blocks();
}

uint64_t halv_clpbd_test_kept_bytes(uint32_t half) { return instance_of_half(half).kept_blocks.kept_bytes(); }

}  // extern "C"
