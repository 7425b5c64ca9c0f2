// The half's life: init and exit, the receive, transmit and listener
// threads, and the shared format buffer.
#include <cstdlib>
#include <cstring>

#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_receive.h"
#include "clipboard_send.h"
#include "monitor_link.h"
#include "platform_clipboard.h"
#include "vorix_vchan_clipboard.h"

// Upper bound, in bytes, on what the format buffer may grow to or take over; it is loaded afresh
// at each check, so a new value counts from the next one. It has to stay below 0xFFFFFF00: at that
// size the 256 added in halvvchan_clipboard_ensure_capacity would wrap the sum to 0.
std::atomic<uint32_t> g_halv_clipboard_decompressed_limit{HALV_CLPBD_DEFAULT_DECOMPRESSED_LIMIT};
// Milliseconds that join_thread gives one thread to end by itself. The wait applies to each thread
// in turn, so at the default of 100 the waits for listener, receive and transmit threads can add
// up to 300.
std::atomic<uint32_t> g_halv_clipboard_exit_wait_ms{100};

namespace {


void *rx_thread_entry(void *argument);
void *tx_thread_entry(void *argument);

// The thread gets the bare instance pointer, so the instance has to outlive it. The result goes
// straight into a running flag, which join_thread later reads to know whether there is anything to
// wait for.
bool start_thread(halv_clipboard_instance *instance, vorix_os_thread *thread, vorix_os_thread_entry entry) {
    return vorix_os_thread_create(thread, entry, instance) == VORIX_OS_OK;
}

// The running flag guards the handle: a thread that did not start is skipped, and a second call
// does nothing because the first one cleared the flag.
void join_thread(vorix_os_thread thread, bool *running) {
    if (!*running) return;
    // A thread that does not end within the limit is destroyed wherever it happens to be. Long
    // work therefore has to test for life along the way, as the piecewise copy in copy_data_object
    // does. The handle is closed in both cases.
    if (vorix_os_thread_exit_wait(thread, g_halv_clipboard_exit_wait_ms.load()) != VORIX_OS_OK)
        vorix_os_thread_destroy(thread);
    vorix_os_thread_close(thread);
    *running = false;
}

// One wake may find several datagrams queued, so this reads until the host returns a nonzero code.
// The life test between datagrams lets exit cut a long queue short.
void drain_datagrams(halv_clipboard_instance *instance, halv_clipboard_rx_assembly *rx, unsigned char *datagram) {
    while (halvvchan_clipboard_is_alive(instance)) {
        uint32_t delivered = 0;
        if (instance->host.vchan_receive == nullptr ||
            instance->host.vchan_receive(instance->channel_handle.load(), datagram, HALV_CLIPBOARD_MAX_DATAGRAM,
                                         &delivered, 0) != 0)
            return;
        // The count comes from the host; capping it at the array's size keeps the assembly code
        // from reading past the end of datagram.
        if (delivered > HALV_CLIPBOARD_MAX_DATAGRAM) delivered = HALV_CLIPBOARD_MAX_DATAGRAM;
        halvvchan_clipboard_rx_datagram(instance, rx, datagram, delivered);
    }
}

void *rx_thread_entry(void *argument) {
    auto *instance = static_cast<halv_clipboard_instance *>(argument);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Starting RX thread...");
    unsigned char datagram[HALV_CLIPBOARD_MAX_DATAGRAM] = {};
    // Lives as long as the thread, not as long as one wake, so whatever it has gathered carries
    // over from one drain to the next. The release at the end of the thread frees what is left in
    // it.
    halv_clipboard_rx_assembly rx;
    while (halvvchan_clipboard_is_alive(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] Waiting for rx-ready event...");
        vorix_os_event_wait(&instance->rx_event, VORIX_OS_INFINITE);
        // Exit sets the same event to end the wait, so a wake does not prove that data came.
        // Without this test the thread would go on to read from a channel that is being closed.
        if (!halvvchan_clipboard_is_alive(instance)) break;
        drain_datagrams(instance, &rx, datagram);
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Exiting RX thread...");
    halvvchan_clipboard_rx_release(&rx);
    return nullptr;
}

// The transmit event carries no reason of its own: what is sent follows from the state at the
// moment the thread wakes, not when the event was set. In a state other than these three the wake
// is logged and nothing goes out. The caller holds buffer_mutex.
void transmit_by_state(halv_clipboard_instance *instance) {
    const uint32_t state = instance->state.load();
    if (state == HALV_CLIPBOARD_STATE_OPEN)
        send_clipboard_update(instance);
    else if (state == HALV_CLIPBOARD_STATE_SEND_INVITE_OK)
        send_invite_ok(instance);
    else if (state == HALV_CLIPBOARD_STATE_SEND_INVITE)
        send_invite(instance);
    else
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, 0, "[TX] Send event in invalid state: state=%d",
                                static_cast<int>(state));
}

void *tx_thread_entry(void *argument) {
    auto *instance = static_cast<halv_clipboard_instance *>(argument);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Starting TX thread...");
    while (halvvchan_clipboard_is_alive(instance)) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Waiting for tx event...");
        vorix_os_event_wait(&instance->tx_event, VORIX_OS_INFINITE);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Got send_event, continuing...");
        if (!halvvchan_clipboard_is_alive(instance)) {
            halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Clipboard is not alive");
            break;
        }
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Acquiring clipboard-mutex...");
        // Held over the whole send, because copy_one_format_to_clipboard on the receive side
        // rewrites the same buffer, size, format and name under this mutex. A received format thus
        // waits until the current send is done.
        vorix_os_mutex_get(&instance->buffer_mutex);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Clipboard acquired data mutex");
        transmit_by_state(instance);
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[TX] Released clipboard-mutex.");
        vorix_os_mutex_put(&instance->buffer_mutex);
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Exiting TX thread...");
    return nullptr;
}

// Takes up to `changes` of this half's own changes out of the counter; true
// when a change remains that someone else made.
bool absorb_self_changes(halv_clipboard_instance *instance, int32_t changes) {
    int32_t counter = instance->self_change_counter.load();
    for (;;) {
        // With a counter of 1 and 3 changes, 1 is absorbed, the counter drops to 0 and the result
        // is true, as two changes came from elsewhere. With a counter of 3 and 2 changes, 2 are
        // absorbed, 1 stays for later and the result is false.
        const int32_t absorbed = counter <= 0 ? 0 : (counter < changes ? counter : changes);
        // A failed exchange reloads counter with the current value, so the next round works out
        // absorbed again and a count added meanwhile by the receive side is not lost.
        if (instance->self_change_counter.compare_exchange_weak(counter, counter - absorbed))
            return changes > absorbed;
    }
}

}  // namespace

// Loops on WaitForNewDataOnClipboard, which returns a number of changes; zero or less ends the
// thread. Several changes reported at once lead to one send at most, and to none when the counter
// accounts for them all.
void *halvvchan_clipboard_listener_thread_entry(void *argument) {
    auto *instance = static_cast<halv_clipboard_instance *>(argument);
    while (halvvchan_clipboard_is_alive(instance)) {
        const int32_t changes = WaitForNewDataOnClipboard(instance);
        if (changes <= 0) break;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Received clipboard-update event...");
        if (absorb_self_changes(instance, changes)) halvvchan_clipboard_send(instance);
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Exiting messaging thread...");
    return nullptr;
}

// Sets format_buffer to null without freeing it, so the instance must own no buffer at this point.
// The thread handles and running flags are left alone; init fills them in afterwards.
void halvvchan_clipboard_reset_fields(halv_clipboard_instance *instance) {
    instance->state = HALV_CLIPBOARD_STATE_INIT;
    instance->alive = 1;
    instance->self_change_counter = 0;
    instance->peer_version = 0;
    instance->format_id = 0;
    instance->data_size = 0;
    instance->capacity = 0;
    instance->format_buffer = nullptr;
    std::memset(instance->format_name, 0, sizeof instance->format_name);
    instance->direction = HALV_CLIPBOARD_DIRECTION_BOTH;
    instance->channel_state = 0;
    instance->max_payload = HALV_CLIPBOARD_MAX_PAYLOAD;
}

// The combined failure codes: 1 mutex, 2 rx event, 4 tx event.
uint32_t halvvchan_clipboard_create_sync_objects(halv_clipboard_instance *instance) {
    // A failed create does not stop the others, so the sum shows each one that failed: mutex and
    // transmit event together give 1 | 4 = 5. Init adds 8, 16 and 32 to the same value for the
    // threads.
    uint32_t failures = 0;
    if (vorix_os_mutex_create(&instance->buffer_mutex) != VORIX_OS_OK) failures |= 1;
    if (vorix_os_event_create(&instance->rx_event) != VORIX_OS_OK) failures |= 2;
    if (vorix_os_event_create(&instance->tx_event) != VORIX_OS_OK) failures |= 4;
    return failures;
}

void halvvchan_clipboard_destroy_sync_objects(halv_clipboard_instance *instance) {
    vorix_os_event_destroy(&instance->rx_event);
    vorix_os_event_destroy(&instance->tx_event);
    instance->rx_event = nullptr;
    instance->tx_event = nullptr;
    // The buffer and its size fields belong to this mutex, so they are cleared under it, and it is
    // released again before it is destroyed. The block goes to std::free, so what ends up in
    // format_buffer has to come from the malloc family.
    vorix_os_mutex_get(&instance->buffer_mutex);
    std::free(instance->format_buffer);
    instance->format_buffer = nullptr;
    instance->capacity = 0;
    instance->data_size = 0;
    instance->kept_blocks.release_all();
    vorix_os_mutex_put(&instance->buffer_mutex);
    vorix_os_mutex_destroy(&instance->buffer_mutex);
    instance->buffer_mutex = nullptr;
}

// Order matters here: alive has to be 1 and the events have to exist before the threads start,
// because each thread loop tests the first and then waits on the second. Returns 1 on success and
// 0 otherwise.
int halvvchan_clipboard_init(halv_clipboard_instance *instance) {
    char version[16];
    vorix_vchan_plugin_get_version(version);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Initializing vorix_clipboard plugin ver: [%s]", version);
    {
        std::lock_guard<std::recursive_mutex> gate(instance->callback_gate);
        halvvchan_clipboard_reset_fields(instance);
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Fields set.  Creating threading items...");
    uint32_t failures = halvvchan_clipboard_create_sync_objects(instance);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Events created.");
    instance->rx_running = start_thread(instance, &instance->rx_thread, rx_thread_entry);
    instance->tx_running = start_thread(instance, &instance->tx_thread, tx_thread_entry);
    // Called even when the monitor serves the clipboard, though its result is then not used. A
    // null entry means that the platform needs no thread to hear of changes, and this does not
    // count as a failure.
    const vorix_os_thread_entry third_thread = StartWatchingClipboard(instance);
    if (halvvchan_clipboard_monitor_serves(instance)) {
        // The user's clipboard is the monitor's; the local one is not watched.
        instance->listener_running = halvvchan_clipboard_monitor_start_thread(instance);
        if (!instance->listener_running) failures |= 32;
    } else if (third_thread != nullptr) {
        instance->listener_running = start_thread(instance, &instance->listener_thread, third_thread);
        if (!instance->listener_running) failures |= 32;
    }
    if (!instance->rx_running) failures |= 8;
    if (!instance->tx_running) failures |= 16;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Threads created");
    // A receive thread and a listener that both failed to start give 8 | 32 = 40 in the log and 0
    // to the caller. The running flags tell exit which threads did start.
    const int result = failures == 0 ? 1 : 0;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, static_cast<int32_t>(failures),
                            "Done initializing clipboard: ret=%u", static_cast<unsigned>(result));
    return result;
}

// The listener goes first, since it can wake the transmit thread; the events
// and the mutex go only once no thread can touch them.
void halvvchan_clipboard_exit(halv_clipboard_instance *instance) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Exiting vchan %s...", HALV_CLPBD_CHANNEL_NAME);
    {
        std::lock_guard<std::recursive_mutex> gate(instance->callback_gate);
        // Has to come before the events are set below: a thread woken while alive is still 1 would
        // go back to an endless wait, and join_thread would have to destroy it.
        instance->alive = 0;
    }
    if (instance->host.vchan_unregister_connection_cback != nullptr)
        instance->host.vchan_unregister_connection_cback(instance->registration_handle);
    StopWatchingClipboard(instance);
    if (halvvchan_clipboard_monitor_serves(instance))
        halvvchan_clipboard_monitor_stop_thread(instance);
    else
        join_thread(instance->listener_thread, &instance->listener_running);
    vorix_os_event_set(&instance->rx_event);
    vorix_os_event_set(&instance->tx_event);
    join_thread(instance->rx_thread, &instance->rx_running);
    join_thread(instance->tx_thread, &instance->tx_running);
    // Comes after the joins, since the threads may still be opening the clipboard in the name of
    // the window that this call destroys on Windows.
    ReleaseClipboard(instance);
    halvvchan_clipboard_destroy_sync_objects(instance);
}

// Makes room without keeping the contents: a grown buffer is another block and the old bytes are
// not copied over. Returns 1 when size bytes fit and 0 when the limit or the allocation refuses;
// the old buffer then stays as it was.
int halvvchan_clipboard_ensure_capacity(uint32_t size, halv_clipboard_instance *instance) {
    if (instance->capacity >= size) return 1;
    // The bound keeps the 256-byte rounding below from wrapping.
    if (size > g_halv_clipboard_decompressed_limit.load()) return 0;
    // Goes to the next multiple of 256 above size: 100 gives 256, 255 gives 256, and 256 gives
    // 512. At least one byte is thus left over, though a block taken by adopt_block has no such
    // spare.
    const uint32_t rounded = (size + 256u) & ~0xFFu;
    uint64_t usable = 0;
    unsigned char *block = instance->kept_blocks.take(rounded, &usable);
    if (block == nullptr) return 0;
    // The old block is given back only after the new one is in hand, so a failed take leaves
    // pointer and capacity matching.
    instance->kept_blocks.give(instance->format_buffer);
    instance->format_buffer = block;
    instance->capacity = rounded;
    return 1;
}

// Buffers up to kHalvClipboardKeptBlock stay for the next format; a larger one goes back at once.
// Its data_size is cleared with it, so what is needed from the buffer must be read before this
// call.
void halvvchan_clipboard_release_large_buffer(halv_clipboard_instance *instance) {
    if (instance->capacity <= kHalvClipboardKeptBlock) return;
    instance->kept_blocks.give(instance->format_buffer);
    instance->format_buffer = nullptr;
    instance->capacity = 0;
    instance->data_size = 0;
}

namespace {

// Takes over a block the receive thread owns as the format buffer.
void adopt_block(halv_clipboard_instance *instance, unsigned char **block, uint32_t size) {
    instance->kept_blocks.give(instance->format_buffer);
    instance->format_buffer = *block;
    // The capacity is the exact data size, as nothing more is known here of the block. Clearing
    // the caller's pointer leaves the buffer as sole owner, so the receive side cannot release the
    // block a second time.
    instance->capacity = size;
    *block = nullptr;
}

// Puts the data in the format buffer: a block the receive thread inflated or
// a large message's block becomes the buffer, anything else is copied into it.
bool take_into_buffer(halv_clipboard_instance *instance, const unsigned char *data, uint32_t size) {
    // Tested here as well as in halvvchan_clipboard_ensure_capacity, because the two adopting
    // paths do not call that function, and because it returns early when the buffer is already
    // large enough.
    if (size > g_halv_clipboard_decompressed_limit.load()) return false;
    // Only a pointer to the very start of the block allows the handover. Data that begins further
    // inside, such as behind a header, has to be copied, since the buffer pointer is later
    // released as a block.
    if (data != nullptr && data == instance->received_block) {
        adopt_block(instance, &instance->received_block, size);
        return true;
    }
    if (data != nullptr && data == instance->received_message_block) {
        adopt_block(instance, &instance->received_message_block, size);
        return true;
    }
    if (!halvvchan_clipboard_ensure_capacity(size, instance)) return false;
    // With a size of 0 the buffer may still be null, as a capacity of 0 already satisfies the
    // request.
    if (size != 0) std::memcpy(instance->format_buffer, data, size);
    return true;
}

}  // namespace

// AddToClipboard takes its input from the instance, not from arguments, so the buffer, size,
// format and name are set and used under one hold of the mutex. Otherwise the transmit thread
// could overwrite them in between. Returns 1 when the format was placed and 0 otherwise.
int copy_one_format_to_clipboard(halv_clipboard_instance *instance, uint32_t format_id, const unsigned char *data,
                                 uint32_t size, const char16_t *format_name) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "[RX] Acquiring clipboard-mutex...");
    vorix_os_mutex_get(&instance->buffer_mutex);
    if (!take_into_buffer(instance, data, size)) {
        vorix_os_mutex_put(&instance->buffer_mutex);
        return 0;
    }
    instance->data_size = size;
    instance->format_id = format_id;
    std::memset(instance->format_name, 0, sizeof instance->format_name);
    // Stops one unit short of the array, so the zero written by memset remains as terminator. A
    // null name leaves it empty, and AddToClipboard then goes by the number alone.
    for (uint32_t unit = 0; format_name != nullptr && unit + 1 < HALV_CLIPBOARD_FORMAT_NAME_UNITS; ++unit) {
        if (format_name[unit] == 0) break;
        instance->format_name[unit] = format_name[unit];
    }
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "[RX] Copied %u bytes to clipboard buffer. Format %u",
                            size, format_id);
    const bool added = AddToClipboard(instance);
    halvvchan_clipboard_release_large_buffer(instance);
    vorix_os_mutex_put(&instance->buffer_mutex);
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0,
                            "[RX] Released clipboard-mutex. Added to clipboard with result %d", added ? 1 : 0);
    return added ? 1 : 0;
}
