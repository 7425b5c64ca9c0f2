// The exports a host looks up, the callbacks handed to it, and the opening of
// the channel.
#include <cstdio>

#include "clipboard_instance.h"
#include "clipboard_protocol.h"
#include "clipboard_send.h"
#include "monitor_link.h"
#include "vorix_vchan_clipboard.h"

// One instance per half, so a process that hosts both the client and the server plug-in keeps
// their states apart. The callbacks below reach their instance through these globals and ignore
// the user data argument, while the exit calls compare the host's context with these addresses.
halv_clipboard_instance g_halv_clipboard_client;
halv_clipboard_instance g_halv_clipboard_server;

void client_channel_callback(void *, uint32_t, uint32_t event, uint32_t);
void server_channel_callback(void *, uint32_t, uint32_t event, uint32_t);

namespace {

constexpr int kVersion[4] = {1, 6, 0, 39915};

// Status from the host, kept in the instance's atomics.
void fetch_channel_status(halv_clipboard_instance *instance) {
    // The zeros are what the instance gets when the host has no status call or leaves an output
    // untouched. The host writes plain integers, so the values pass through locals first.
    uint32_t state = 0, channel = 0, connection = 0;
    if (instance->host.vchan_get_status != nullptr)
        instance->host.vchan_get_status(HALV_CLPBD_CHANNEL_NAME, &state, &channel, &connection);
    instance->channel_state = state;
    instance->channel_handle = channel;
    instance->connection_handle = connection;
}

// Opens the client's channel once the host reports the connection. Event and state must both say
// connected; anything else ends here after the log line. fetch_channel_status has to run before
// halvvchan_clipboard_open_vchan, which passes the stored connection_handle to the host.
void client_connect_callback(void *, uint32_t, uint32_t event, uint32_t *connection_state) {
    halv_clipboard_instance *instance = &g_halv_clipboard_client;
    // Alive is checked after the lock is taken, so the callbacks of one half run one at a time and
    // each sees the flag as of its own turn. The mutex is recursive: a host that calls back from
    // inside vchan_open on the same thread gets through instead of deadlocking.
    std::lock_guard<std::recursive_mutex> gate(instance->callback_gate);
    if (!halvvchan_clipboard_is_alive(instance)) return;
    const uint32_t state = connection_state != nullptr ? *connection_state : 0xFFFFFFFFu;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "client_connect_callback event: [%d] state: [%d]",
                            static_cast<int>(event), static_cast<int>(state));
    if (event != VORIX_VCHAN_CONNECTION_EVENT_CONNECTED || state != VORIX_VCHAN_CONNECTION_STATE_CONNECTED) return;
    fetch_channel_status(instance);
    halvvchan_clipboard_open_vchan(instance, client_channel_callback);
}

// The server half opens its channel on the open-connection event alone and ignores the state
// pointer, which may therefore be null. As on the client, the status is fetched first because the
// open needs the connection handle.
void server_connect_callback(void *, uint32_t, uint32_t event, uint32_t *) {
    halv_clipboard_instance *instance = &g_halv_clipboard_server;
    std::lock_guard<std::recursive_mutex> gate(instance->callback_gate);
    if (!halvvchan_clipboard_is_alive(instance)) return;
    if (event != VORIX_VCHAN_CONNECTION_EVENT_OPEN_CONNECTION) return;
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Received open-connection event...");
    fetch_channel_status(instance);
    halvvchan_clipboard_open_vchan(instance, server_channel_callback);
}

// Shared body of both init exports. The host table is copied and the half marked before
// halvvchan_clipboard_init, so both are in place when it runs; the copy also means the caller's
// struct need not outlive the call. Returns 0 only for a null host. `context` may be null, and
// then the host gets no pointer to pass back at exit.
int32_t plugin_init(halv_clipboard_instance *instance, const sVORIX_VCHAN_HOST_FUNCTIONS *host, bool server,
                    vorix_vchan_connection_cback connect_callback, void **context) {
    if (host == nullptr) return 0;
    instance->host = *host;
    instance->server_flag = server ? 1 : 0;
    halvvchan_clipboard_init(instance);
    if (server)
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Registering connection callback...");
    else
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "%s Registering connection callback...",
                                "vorix_vchan_plugin_client_init");
    if (instance->host.vchan_register_connection_cback != nullptr)
        instance->host.vchan_register_connection_cback(HALV_CLPBD_CHANNEL_NAME, connect_callback, instance,
                                                       &instance->registration_handle);
    if (server) halvvchan_clipboard_read_direction_policy(instance);
    if (context != nullptr) *context = instance;
    return 1;
}

int32_t plugin_exit(halv_clipboard_instance *instance, void *context) {
    // A context that is not this half's instance is not ours to stop.
    if (context != instance) return 0;
    halvvchan_clipboard_exit(instance);
    return 1;
}

}  // namespace

void client_channel_callback(void *, uint32_t, uint32_t event, uint32_t) {
    halv_clipboard_instance *instance = &g_halv_clipboard_client;
    std::lock_guard<std::recursive_mutex> gate(instance->callback_gate);
    if (!halvvchan_clipboard_is_alive(instance)) return;
    halvvchan_clipboard_channel_callback(event, instance, true);
}

void server_channel_callback(void *, uint32_t, uint32_t event, uint32_t) {
    halv_clipboard_instance *instance = &g_halv_clipboard_server;
    std::lock_guard<std::recursive_mutex> gate(instance->callback_gate);
    if (!halvvchan_clipboard_is_alive(instance)) return;
    halvvchan_clipboard_channel_callback(event, instance, false);
}

// Runs on a host thread under the callback gate.
void halvvchan_clipboard_channel_callback(uint32_t event, halv_clipboard_instance *instance, bool is_client) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Received event: %d", static_cast<int>(event));
    if (event == VORIX_VCHAN_CHANNEL_EVENT_OPENED) {
        uint32_t size = 0;
        if (instance->host.vchan_get_max_datagram_size != nullptr &&
            instance->host.vchan_get_max_datagram_size(&size) == 0)
            instance->max_datagram_size = size;
        fetch_channel_status(instance);
        // The state is set before the events, so a thread woken by one of them finds the new
        // state. The client begins the exchange and so sets tx_event too; the server waits for the
        // invite and sets rx_event alone.
        if (is_client) {
            instance->state = HALV_CLIPBOARD_STATE_SEND_INVITE;
            vorix_os_event_set(&instance->tx_event);
        } else {
            instance->state = HALV_CLIPBOARD_STATE_WAITING_FOR_INVITE;
        }
        vorix_os_event_set(&instance->rx_event);
    } else if (event == VORIX_VCHAN_CHANNEL_EVENT_DATA) {
        vorix_os_event_set(&instance->rx_event);
    }
}

// Checks the datagram size, then asks the host for the channel. Returns 0 when the size is below
// HALV_CLIPBOARD_MAX_DATAGRAM or the host has no open call, in both cases before channel_handle is
// touched.
int halvvchan_clipboard_open_vchan(halv_clipboard_instance *instance, vorix_vchan_channel_cback callback) {
    halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_INFO, 0, "Opening vchan %s...", HALV_CLPBD_CHANNEL_NAME);
    instance->channel_priority = HALV_CLPBD_CHANNEL_PRIORITY;
    uint32_t size = 0;
    const int32_t result = instance->host.vchan_get_max_datagram_size != nullptr
                               ? instance->host.vchan_get_max_datagram_size(&size)
                               : HALV_CLPBD_RESULT_FAILURE;
    if (result != 0) {
        // The default is below what a full datagram needs, so such a host
        // never gets the channel opened.
        size = HALV_CLPBD_DEFAULT_DATAGRAM_SIZE;
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_WARNING, result,
                                "Unable to determine datagram size. Using default value of %u", size);
    } else {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_DETAIL, 0, "Maximum datagram size is %u", size);
    }
    instance->max_datagram_size = size;
    instance->max_payload = HALV_CLIPBOARD_MAX_PAYLOAD;
    if (size < HALV_CLIPBOARD_MAX_DATAGRAM) {
        halvvchan_clipboard_log(instance, HALV_CLPBD_LOG_ERROR, HALV_CLPBD_RESULT_FAILURE,
                                "Maximum datagram size is too small for payload size of %u. Cannot open channel",
                                size);
        return 0;
    }
    if (instance->host.vchan_open == nullptr) return 0;
    uint32_t channel = 0;
    instance->host.vchan_open(HALV_CLPBD_CHANNEL_NAME, 0, instance->channel_priority,
                              instance->connection_handle.load(), callback, instance, &channel);
    instance->channel_handle = channel;
    return 1;
}

extern "C" {

// `buffer` must hold at least 12 bytes: "1.6.0.39915" is 11 characters and the terminator takes
// the twelfth. snprintf cuts anything longer, so a longer kVersion needs a larger size here and
// larger buffers at the callers.
void vorix_vchan_plugin_get_version(char *buffer) {
    if (buffer == nullptr) return;
    std::snprintf(buffer, 12, "%d.%d.%d.%d", kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

int32_t vorix_vchan_plugin_client_init(const sVORIX_VCHAN_HOST_FUNCTIONS *host, void *, void **context) {
    return plugin_init(&g_halv_clipboard_client, host, false, client_connect_callback, context);
}

int32_t vorix_vchan_plugin_server_init(const sVORIX_VCHAN_HOST_FUNCTIONS *host, void *, void **context) {
    return plugin_init(&g_halv_clipboard_server, host, true, server_connect_callback, context);
}

int32_t vorix_vchan_plugin_client_exit(void *context) { return plugin_exit(&g_halv_clipboard_client, context); }

int32_t vorix_vchan_plugin_server_exit(void *context) { return plugin_exit(&g_halv_clipboard_server, context); }

#ifdef _WIN32
// The Windows library exports this one body under both exit names (see its
// .def file); the context tells which half a host stops.
int32_t halv_clpbd_plugin_exit(void *context) {
    // Any context other than the client's goes to the server's plugin_exit, which compares it with
    // its own instance and returns 0 for one it does not know.
    if (context == &g_halv_clipboard_client) return plugin_exit(&g_halv_clipboard_client, context);
    return plugin_exit(&g_halv_clipboard_server, context);
}
#endif

}  // extern "C"
