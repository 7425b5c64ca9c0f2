// One half of the plug-in: the record its threads, the host's callbacks and
// the protocol code share.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "clipboard_protocol.h"
#include "kept_blocks.h"
#include "vorix_os.h"
#include "vorix_vchan_host.h"

#define HALV_CLPBD_CHANNEL_NAME "halv_clpbd"
#define HALV_CLPBD_CHANNEL_PRIORITY 12u
#define HALV_CLPBD_DEFAULT_DATAGRAM_SIZE 3000u

#define HALV_CLPBD_LOG_ERROR 0u
#define HALV_CLPBD_LOG_WARNING 1u
#define HALV_CLPBD_LOG_INFO 2u
#define HALV_CLPBD_LOG_DETAIL 3u

#define HALV_CLPBD_RESULT_FAILURE (-500)
#define HALV_CLPBD_RESULT_INVALID_FIELD (-501)

struct halv_clipboard_instance {
    std::atomic<int32_t> self_change_counter{0};
    std::atomic<uint32_t> peer_version{0};
    sVORIX_VCHAN_HOST_FUNCTIONS host{};

    vorix_os_thread rx_thread = 0;
    vorix_os_thread tx_thread = 0;
    vorix_os_thread listener_thread = 0;
    bool rx_running = false;
    bool tx_running = false;
    bool listener_running = false;
    vorix_os_event rx_event = nullptr;
    vorix_os_event tx_event = nullptr;

    std::atomic<uint32_t> state{0};
    std::atomic<uint32_t> alive{0};
    uint32_t max_payload = 0;
    std::atomic<uint32_t> max_datagram_size{0};
    std::atomic<uint32_t> connection_handle{0};
    std::atomic<uint32_t> channel_handle{0};
    std::atomic<uint32_t> channel_state{0};
    uint32_t registration_handle = 0;
    uint32_t channel_priority = 0;

    // Guarded by buffer_mutex.
    unsigned char *format_buffer = nullptr;
    uint32_t data_size = 0;
    uint32_t capacity = 0;
    uint32_t format_id = 0;
    char16_t format_name[128] = {};
    vorix_os_mutex buffer_mutex = nullptr;

    // The receive thread's own: a body it inflated, which the format buffer
    // takes over instead of copying it (a large body is never held twice).
    unsigned char *received_block = nullptr;
    // Likewise a large message's own block, for a plain body.
    unsigned char *received_message_block = nullptr;
    // The receive thread's own too: the message being handled as it came over
    // the channel (zlib or plain), for a clipboard that keeps the compact
    // form until the desktop asks for the content.
    const unsigned char *received_message = nullptr;
    uint32_t received_message_size = 0;
    bool received_message_zlib = false;

    // Large blocks both threads have finished with, for the next transfer.
    KeptBlocks kept_blocks;

    std::atomic<uint32_t> direction{0};
    uint32_t server_flag = 0;

    // Windows: the hidden listener window and, on the client half, the next
    // window of the clipboard viewer chain (HWNDs, kept platform-neutral here).
    void *listener_window = nullptr;
    void *next_viewer = nullptr;

    // Host callbacks take this gate; exit closes it before it tears anything
    // down, so a callback that races with exit either finishes first or
    // sees the half no longer alive.
    std::recursive_mutex callback_gate;
};

extern halv_clipboard_instance g_halv_clipboard_client;
extern halv_clipboard_instance g_halv_clipboard_server;

void halvvchan_clipboard_log(halv_clipboard_instance *instance, uint32_t level, int32_t code, const char *format,
                             ...) __attribute__((format(printf, 4, 5)));

// Returns 1 when every mutex, event and thread was created, else 0.
int halvvchan_clipboard_init(halv_clipboard_instance *instance);
void halvvchan_clipboard_exit(halv_clipboard_instance *instance);
// Field setup and the synchronisation objects, without threads (init uses
// both steps; the fuzz target drives the receive path without threads).
void halvvchan_clipboard_reset_fields(halv_clipboard_instance *instance);
uint32_t halvvchan_clipboard_create_sync_objects(halv_clipboard_instance *instance);
void halvvchan_clipboard_destroy_sync_objects(halv_clipboard_instance *instance);

// The largest block a half keeps in place from one message or format to the
// next; larger ones go to the half's kept blocks once they have been handled.
constexpr uint32_t kHalvClipboardKeptBlock = 1u << 20;
int halvvchan_clipboard_ensure_capacity(uint32_t size, halv_clipboard_instance *instance);
// Gives a large format buffer back once its content has moved on (to the
// desktop's clipboard or to the peer); steady small traffic keeps its block.
void halvvchan_clipboard_release_large_buffer(halv_clipboard_instance *instance);
// Puts one received format on the local clipboard through the shared buffer,
// under the registered name given (null or empty for none).
int copy_one_format_to_clipboard(halv_clipboard_instance *instance, uint32_t format_id, const unsigned char *data,
                                 uint32_t size, const char16_t *format_name = nullptr);
// The polling listener, the third thread of the halves whose platform has no
// change notification of its own.
void *halvvchan_clipboard_listener_thread_entry(void *argument);
// The receive steps of the platforms that keep no object attributes: a Clear
// empties the local clipboard, clip data goes on it under the header's format.
bool halvvchan_clipboard_clear_local(halv_clipboard_instance *instance);
bool halvvchan_clipboard_add_local(halv_clipboard_instance *instance, const sHALV_CLPBD_PACKET_HEADER &header,
                                   const unsigned char *body, uint32_t size);
void halvvchan_clipboard_channel_callback(uint32_t event, halv_clipboard_instance *instance, bool is_client);
int halvvchan_clipboard_open_vchan(halv_clipboard_instance *instance, vorix_vchan_channel_cback callback);

inline bool halvvchan_clipboard_is_alive(const halv_clipboard_instance *instance) {
    return instance->alive.load() != 0;
}

// The largest body a half inflates or keeps in its format buffer. Tests of
// the test build lower it.
extern std::atomic<uint32_t> g_halv_clipboard_decompressed_limit;
// How long exit waits for the receive and transmit threads before it
// terminates them (Windows; elsewhere the wait has no limit). Tests of the
// test build raise it, so that a busy machine does not look like a hang.
extern std::atomic<uint32_t> g_halv_clipboard_exit_wait_ms;
#define HALV_CLPBD_DEFAULT_DECOMPRESSED_LIMIT (128u * 1024u * 1024u)
