/* The Vorix session library: the calls the client makes to carry a remote
 * session (connection, display buffers and layout, keyboard, mouse, cursor,
 * performance state, statistics) and the plain records it exchanges.
 *
 * Conventions:
 * - Calls return 0 or a negative result code (-500 failure, -501 invalid
 *   parameter, -502 null pointer, -503 wrong state, -507 no room, -511 busy),
 *   except where a call says otherwise.
 * - Every callback runs on one of the library's own threads, never inside a
 *   call the client makes, and receives the context given at registration.
 *   A callback may call back into the library.
 * - Records handed to the library are copied before the call returns; the
 *   library keeps no pointer into them. Records handed to a callback are
 *   valid only while the callback runs.
 * - Integers are in the machine's byte order; every text field holds a
 *   NUL-terminated text, so a field of N bytes takes at most N-1 characters.
 */
#ifndef VORIX_CLIENT_H
#define VORIX_CLIENT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VORIX_API __attribute__((visibility("default")))
#else
#define VORIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Enumerations
 * ------------------------------------------------------------------------ */

typedef enum eHALV_VORIX_CLIENT_CONNECT_STATE {
    eHALV_VORIX_CLIENT_STATE_UNCONNECTED = 0,
    eHALV_VORIX_CLIENT_STATE_CONNECTED = 1,
    eHALV_VORIX_CLIENT_STATE_CONGESTED = 2,
    eHALV_VORIX_CLIENT_STATE_RECONNECTING = 3
} eHALV_VORIX_CLIENT_CONNECT_STATE;

/* Why a session ended (or could not start). */
typedef enum eHALV_DISCONNECT_CAUSE {
    eHALV_DISCONNECT_CAUSE_FAILURE = -500,              /* internal failure */
    eHALV_DISCONNECT_CAUSE_NO_SOURCES = 0,              /* no sources / timed out */
    eHALV_DISCONNECT_CAUSE_SERVER_INTERNAL_ERROR = 256,
    eHALV_DISCONNECT_CAUSE_HOST_SHUTDOWN = 257,         /* logged in elsewhere, host restarted */
    eHALV_DISCONNECT_CAUSE_SESSION_TIMEOUT = 258,
    eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST = 259,        /* the client disconnected */
    eHALV_DISCONNECT_CAUSE_ADMIN = 260,
    eHALV_DISCONNECT_CAUSE_LOGGED_IN_ELSEWHERE = 261,
    eHALV_DISCONNECT_CAUSE_CONFIGURATION = 513,         /* e.g. an unusable target */
    eHALV_DISCONNECT_CAUSE_ADMIN_HOST = 770,
    eHALV_DISCONNECT_CAUSE_NETWORK_LOST = 1024,         /* TCP/TLS refused or lost */
    eHALV_DISCONNECT_CAUSE_STARTUP_TIMEOUT = 1025,      /* host did not answer in time */
    eHALV_DISCONNECT_CAUSE_UDP_STARTUP_TIMEOUT = 1026,
    eHALV_DISCONNECT_CAUSE_UDP_LOST = 1027,
    eHALV_DISCONNECT_CAUSE_VIDEO_DRIVER = 1028,
    eHALV_DISCONNECT_CAUSE_NO_COMMON_CIPHER = 1029,
    eHALV_DISCONNECT_CAUSE_DISCONNECT_TIMEOUT = 1030,
    eHALV_DISCONNECT_CAUSE_TCP_CLOSED_CIPHER = 1031,
    eHALV_DISCONNECT_CAUSE_RECONNECT = 1536             /* the client should connect again */
} eHALV_DISCONNECT_CAUSE;

typedef enum eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE {
    eHALV_VORIX_CLIENT_KMP_DEACTIVATED = 0,
    eHALV_VORIX_CLIENT_KMP_ACTIVATED = 1
} eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE;

typedef enum eHALV_VORIX_CLIENT_CURSOR_EVENT {
    eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE = 0,      /* data.shape */
    eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY = 1, /* data.visible: non-zero = visible */
    eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION = 2    /* data.location, absolute mouse scale */
} eHALV_VORIX_CLIENT_CURSOR_EVENT;

typedef enum eHALV_VORIX_CLIENT_API_PERFORMANCE_STATUS {
    eHALV_VORIX_CLIENT_PERFORMANCE_UNKNOWN = 0,
    eHALV_VORIX_CLIENT_PERFORMANCE_GOOD = 1,
    eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED = 2,
    eHALV_VORIX_CLIENT_PERFORMANCE_DISCONNECTED = 3
} eHALV_VORIX_CLIENT_API_PERFORMANCE_STATUS;

/* Log level of the session library: 0 is the most severe. */
typedef enum eHALV_VORIX_EVENT_LEVEL {
    eHALV_VORIX_EVENT_LEVEL_CRITICAL = 0,
    eHALV_VORIX_EVENT_LEVEL_ERROR = 1,
    eHALV_VORIX_EVENT_LEVEL_INFO = 2,
    eHALV_VORIX_EVENT_LEVEL_DEBUG = 3,
    eHALV_VORIX_EVENT_LEVEL_TRACE = 4,
    eHALV_VORIX_EVENT_LEVEL_VERBOSE = 5,
    eHALV_VORIX_EVENT_LEVEL_ALL = 6
} eHALV_VORIX_EVENT_LEVEL;

/* Encoder types reported by Vorix_get_encoder_type. */
#define HALV_VORIX_CLIENT_ENCODER_SOFTWARE 1
#define HALV_VORIX_CLIENT_ENCODER_HARDWARE_HOST 2

/* Session statistics read with Vorix_SessionStatsGet_uint32. */
typedef enum eHALV_MGMT_STAT {
    HALV_MGMT_STAT_SESSION_ESTABLISHMENT_MS = 0,
    HALV_MGMT_STAT_FIRST_IMAGE_DATA_MS = 1,
    HALV_MGMT_STAT_RTT_MS = 2,
    HALV_MGMT_STAT_PACKETS_RECEIVED = 3,
    HALV_MGMT_STAT_PACKETS_LOST = 4
} eHALV_MGMT_STAT;

/* Lock bits of the keyboard-state record. */
#define HALV_VORIX_CLIENT_LOCK_NUM 1u
#define HALV_VORIX_CLIENT_LOCK_CAPS 2u
#define HALV_VORIX_CLIENT_LOCK_SCROLL 4u
#define HALV_VORIX_CLIENT_LOCK_KANA 8u

/* ------------------------------------------------------------------------
 * Session target records (filled by the client, copied by Vorix_Connect)
 * ------------------------------------------------------------------------ */

#define HALV_VORIX_CLIENT_MAX_ALT_TARGETS 5

typedef struct sHALV_VORIX_CLIENT_TARGET {
    char ip_address[128];  /* offset 0 */
    char hostname[512];    /* offset 128 */
    char sni[512];         /* offset 640 */
    char port[16];         /* offset 1152, decimal text */
    char session_id[32];   /* offset 1168 */
    char connect_tag[256]; /* offset 1200, secret: never logged in the clear */
} sHALV_VORIX_CLIENT_TARGET; /* 1456 bytes */

typedef struct sHALV_VORIX_CLIENT_ALT_TARGET {
    char ip_address[128]; /* offset 0 */
    char hostname[512];   /* offset 128 */
    char sni[512];        /* offset 640 */
    char port[16];        /* offset 1152 */
} sHALV_VORIX_CLIENT_ALT_TARGET; /* 1168 bytes */

typedef struct sHALV_VORIX_CLIENT_ALT_TARGETS {
    int32_t present; /* offset 0: 1 when alternate targets were given */
    int32_t count;   /* offset 4: the library uses at most five */
    sHALV_VORIX_CLIENT_ALT_TARGET targets[HALV_VORIX_CLIENT_MAX_ALT_TARGETS]; /* offset 8 */
} sHALV_VORIX_CLIENT_ALT_TARGETS; /* 5848 bytes */

typedef struct sHALV_VORIX_CLIENT_GATEWAY_TICKET {
    int32_t present;        /* offset 0 */
    char data[1024];        /* offset 4, secret: never logged in the clear */
    char creation_time[32]; /* offset 1028 */
    char expiry_time[32];   /* offset 1060 */
} sHALV_VORIX_CLIENT_GATEWAY_TICKET; /* 1092 bytes */

/* ------------------------------------------------------------------------
 * Display layout, initialisation, keyboard, performance and cursor records
 * ------------------------------------------------------------------------ */

/* One monitor of a layout. Note the order: x, y, width, height, rotation. */
typedef struct sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY {
    int32_t x;        /* offset 0 */
    int32_t y;        /* offset 4 */
    int32_t width;    /* offset 8 */
    int32_t height;   /* offset 12 */
    int32_t rotation; /* offset 16 */
} sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY; /* 20 bytes */

/* USB switch of the initialisation record: {1, 1} turns USB off. */
typedef struct sHALV_VORIX_CLIENT_USB_DISABLE {
    int32_t disabled; /* offset 0 */
    int32_t enforced; /* offset 4 */
} sHALV_VORIX_CLIENT_USB_DISABLE; /* 8 bytes */

/* The local display layout given at initialisation. */
typedef struct sHALV_VORIX_CLIENT_DISPLAY_INIT {
    uint32_t count;                                   /* offset 0 */
    sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays; /* pointer-aligned */
    int32_t reserved;                                 /* 0 */
} sHALV_VORIX_CLIENT_DISPLAY_INIT;

typedef struct sHALV_VORIX_CLIENT_INIT_DATA {
    const char* usb_list;                          /* USB white/black list text, may be null */
    sHALV_VORIX_CLIENT_USB_DISABLE* usb_disable;    /* null: USB stays on */
    sHALV_VORIX_CLIENT_DISPLAY_INIT* display_init;  /* null: no local layout */
} sHALV_VORIX_CLIENT_INIT_DATA;

/* The host's keyboard state. */
typedef struct sHALV_VORIX_CLIENT_API_KBD_STATE_DATA {
    uint8_t lock_state_valid; /* offset 0: lock_state carries the host's lock bits */
    uint8_t reserved1;        /* offset 1 */
    uint8_t repeat_valid;     /* offset 2: repeat_rate and repeat_delay are set */
    uint8_t lock_state;       /* offset 3: HALV_VORIX_CLIENT_LOCK_* bits */
    uint8_t reserved4[4];     /* offset 4 */
    uint16_t repeat_rate;     /* offset 8: period between repeats, milliseconds */
    uint16_t repeat_delay;    /* offset 10: milliseconds */
} sHALV_VORIX_CLIENT_API_KBD_STATE_DATA; /* 12 bytes */

typedef struct sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA {
    uint32_t size;    /* offset 0: 16 */
    int32_t status;   /* offset 4: eHALV_VORIX_CLIENT_API_PERFORMANCE_STATUS */
    uint32_t reserved[2]; /* offset 8 */
} sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA; /* 16 bytes */

/* Cursor shape types. */
#define HALV_VORIX_CLIENT_CURSOR_TYPE_ALPHA 0u     /* 32-bit 0xAARRGGBB pixels */
#define HALV_VORIX_CLIENT_CURSOR_TYPE_MASKED 1u    /* AND mask then colour (XOR) data */

typedef struct sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA {
    uint32_t type;         /* offset 0 */
    uint8_t hot_spot_x;    /* offset 4 */
    uint8_t hot_spot_y;    /* offset 5 */
    uint8_t width;         /* offset 6 */
    uint8_t height;        /* offset 7 */
    uint8_t mask_depth;    /* offset 8: bits per pixel of the AND mask */
    uint8_t colour_depth;  /* offset 9: 1 or 32 */
    const uint8_t* data;   /* pointer-aligned: the pixel data, not owned */
    uint32_t length;       /* bytes of data */
} sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA;

/* A host cursor position, on the absolute mouse scale (0..65535). */
typedef struct sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA {
    int32_t x; /* offset 0 */
    int32_t y; /* offset 4 */
} sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA; /* 8 bytes */

/* Event data of the cursor callback. It carries pointers, so it is as wide
 * as a pointer. */
typedef union uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA {
    const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA* shape;       /* event 0 */
    uint32_t visible;                                       /* event 1 */
    const sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA* location; /* event 2 */
    uintptr_t word;
} uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA;

/* ------------------------------------------------------------------------
 * Callback types
 * ------------------------------------------------------------------------ */

typedef void (*HALV_VORIX_KMP_ACTIVE_CBACK)(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode, void* context);
typedef void (*HALV_VORIX_CONNECTION_CBACK_V2)(eHALV_VORIX_CLIENT_CONNECT_STATE state,
                                               eHALV_DISCONNECT_CAUSE cause, void* context);
typedef void (*HALV_VORIX_CONNECTION_CBACK)(int connected, eHALV_DISCONNECT_CAUSE cause, void* context);
typedef void (*HALV_VORIX_KBD_STATE_CBACK)(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context);
typedef void (*HALV_VORIX_TOPOLOGY_CBACK)(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                          void* context);
typedef void (*HALV_VORIX_CURSOR_CBACK)(eHALV_VORIX_CLIENT_CURSOR_EVENT event,
                                        uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data, void* context);
typedef void (*HALV_VORIX_PERFORMANCE_CBACK)(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state,
                                             void* context);
/* A rectangle of display buffer `index` was written. */
typedef void (*HALV_VORIX_DISPLAY_REFRESH_CBACK)(int index, int x, int y, int width, int height,
                                                 void* context);

/* ------------------------------------------------------------------------
 * Calls
 * ------------------------------------------------------------------------ */

/* Interface versions: connection 2; keyboard, display, cursor, mouse 1. */
VORIX_API int Vorix_Connection_GetVersion(void);
VORIX_API int Vorix_Keyboard_GetVersion(void);
VORIX_API int Vorix_Display_GetVersion(void);
VORIX_API int Vorix_Cursor_GetVersion(void);
VORIX_API int Vorix_Mouse_GetVersion(void);

/* Starts the library, or prepares it for a new session phase; may be called
 * again for each phase without Vorix_Exit. -503 while a session runs. */
VORIX_API int Vorix_Initialize(sHALV_VORIX_CLIENT_INIT_DATA* init);
/* Ends the library: the session (if any) stops without further reports and
 * the library's threads end. Not to be called from inside a callback (-503). */
VORIX_API int Vorix_Exit(void);

/* Registrations; a null function removes the registration. */
VORIX_API int Vorix_Register_KMP_Active_Callback(HALV_VORIX_KMP_ACTIVE_CBACK callback, void* context);
VORIX_API int Vorix_Register_Connection_CallbackV2(HALV_VORIX_CONNECTION_CBACK_V2 callback, void* context);
VORIX_API int Vorix_Register_Connection_Callback(HALV_VORIX_CONNECTION_CBACK callback, void* context);
VORIX_API int Vorix_Register_Keyboard_State_Callback(HALV_VORIX_KBD_STATE_CBACK callback, void* context);
VORIX_API int Vorix_Register_Topology_Change_Callback(HALV_VORIX_TOPOLOGY_CBACK callback, void* context);
VORIX_API int Vorix_Register_Cursor_Callback(HALV_VORIX_CURSOR_CBACK callback, void* context);
VORIX_API int Vorix_Performance_RegisterCallback(HALV_VORIX_PERFORMANCE_CBACK callback, void* context);

VORIX_API int Vorix_USB_SetEnable(bool enable);

/* Starts a session with the target. The outcome is always reported through
 * the connection callback: state 1 when connected, state 0 with a cause when
 * the target is unusable, refuses or does not answer. -503 while a session
 * runs (nothing is reported then). */
VORIX_API int Vorix_Connect(const sHALV_VORIX_CLIENT_TARGET* target,
                            const sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                            const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokered);
/* Ends the session from state 1, 2 or 3 (or a pending connect): state 0
 * follows, asynchronously. Unconnected: -503 and nothing is reported. */
VORIX_API int Vorix_Disconnect(void);
/* In state 3 only: state 0 follows asynchronously; returns without waiting
 * for the report. Otherwise -503. */
VORIX_API int Vorix_CancelReconnection(void);

/* Registers the decode buffer of display `index`: width x height pixels of
 * 32-bit 0xffRRGGBB words, `stride` pixels per row (0: width). Replaces an
 * earlier registration of the index. When this call returns, the library no
 * longer writes to, or reports refreshes of, the buffer registered before. */
VORIX_API int Vorix_Display_SetDisplayBufferV2(int index, void* pixels, int width, int height, int stride,
                                              HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context);
/* When this call returns, the library no longer writes to, or reports
 * refreshes of, the buffer of `index`. */
VORIX_API int Vorix_Display_ClearDisplayBuffer(int index);
/* Asks the host for a layout; the host answers with a topology report. */
VORIX_API int Vorix_Display_RequestTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                           uint32_t primary);

/* Older display calls. */
VORIX_API int Vorix_Display_SetTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                       uint32_t primary);
/* Buffer of display `index` with `stride` pixels per row; its size is that of
 * the display `index` of the layout the client set last. A null buffer takes
 * the index's buffer back: once this returns it is no longer written to. */
VORIX_API int Vorix_Display_SetDisplayBufferInfo(int index, void* buffer, unsigned stride,
                                                HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context);
VORIX_API int Vorix_Display_SupportsDirectRender(void);
/* When this call returns, the library no longer writes to, or reports
 * refreshes of, any client buffer. */
VORIX_API int Vorix_Display_UseDirectRender(void);
VORIX_API int Vorix_Cursor_EnableOverlay(bool enable);

/* Input: thread-safe; ignored (-503) while unconnected. Scan codes are PC
 * set 1, extended keys 0x100 + code. Absolute positions are 0..65535 over
 * the host's layout; buttons: 1 left, 2 middle, 4 right. */
VORIX_API int Vorix_Keyboard_SendKey(uint32_t scan_code, bool down);
VORIX_API int Vorix_Mouse_Send_Absolute(int32_t x, int32_t y, int32_t wheel, uint32_t buttons);
VORIX_API int Vorix_Mouse_Send_Relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons);

VORIX_API int Vorix_Performance_getStatus(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state);
VORIX_API int Vorix_set_log_level(eHALV_VORIX_EVENT_LEVEL level);
/* HALV_VORIX_CLIENT_ENCODER_HARDWARE_HOST (2) for a hardware host. */
VORIX_API int Vorix_get_encoder_type(void);
/* Reads statistic `id` (eHALV_MGMT_STAT). Returns non-zero when read, 0 when
 * it cannot be read. */
VORIX_API int Vorix_SessionStatsGet_uint32(uint32_t id, uint32_t* value);

/* Reports an internal error of the caller: logs "Internal error detected:
 * Contact service and send this log file" with the function and line, then
 * ends the process with status 2. */
VORIX_API void Vorix_internal_error(const char* text, const char* function, int line);

#define HALV_VORIX_INTERNAL_ERROR_TEXT "Internal error detected: Contact service and send this log file"

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ------------------------------------------------------------------------
 * Layout checks
 * ------------------------------------------------------------------------ */
#ifdef __cplusplus
#define VORIX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VORIX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_TARGET) == 1456, "target record size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_TARGET, ip_address) == 0, "target ip-address");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_TARGET, hostname) == 128, "target hostname");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_TARGET, sni) == 640, "target sni");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_TARGET, port) == 1152, "target port");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_TARGET, session_id) == 1168, "target session-id");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_TARGET, connect_tag) == 1200, "target connect-tag");

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_ALT_TARGET) == 1168, "alternate target entry size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGET, ip_address) == 0, "alt ip-address");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGET, hostname) == 128, "alt hostname");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGET, sni) == 640, "alt sni");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGET, port) == 1152, "alt port");
VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_ALT_TARGETS) == 5848, "alternate targets size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGETS, present) == 0, "alt present");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGETS, count) == 4, "alt count");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_ALT_TARGETS, targets) == 8, "alt entries");

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_GATEWAY_TICKET) == 1092, "gateway ticket size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_GATEWAY_TICKET, present) == 0, "ticket present");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_GATEWAY_TICKET, data) == 4, "ticket data");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_GATEWAY_TICKET, creation_time) == 1028, "ticket creation-time");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_GATEWAY_TICKET, expiry_time) == 1060, "ticket expiry-time");

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY) == 20, "topology entry size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY, x) == 0, "topology x");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY, y) == 4, "topology y");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY, width) == 8, "topology width");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY, height) == 12, "topology height");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY, rotation) == 16, "topology rotation");

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_USB_DISABLE) == 8, "USB switch size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_DISPLAY_INIT, count) == 0, "display init count");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_DISPLAY_INIT, displays) == sizeof(void*), "display init entries");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_DISPLAY_INIT, reserved) == 2 * sizeof(void*), "display init reserved");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_INIT_DATA, usb_list) == 0, "init usb list");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_INIT_DATA, usb_disable) == sizeof(void*), "init usb switch");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_INIT_DATA, display_init) == 2 * sizeof(void*), "init layout");

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA) == 12, "keyboard state size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA, lock_state_valid) == 0, "kbd lock valid");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA, repeat_valid) == 2, "kbd repeat valid");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA, lock_state) == 3, "kbd lock bits");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA, repeat_rate) == 8, "kbd repeat rate");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA, repeat_delay) == 10, "kbd repeat delay");

VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA) == 16, "performance record size");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA, size) == 0, "performance size field");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA, status) == 4, "performance status");

VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, type) == 0, "cursor type");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, hot_spot_x) == 4, "cursor hot spot x");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, hot_spot_y) == 5, "cursor hot spot y");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, width) == 6, "cursor width");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, height) == 7, "cursor height");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, mask_depth) == 8, "cursor mask depth");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, colour_depth) == 9, "cursor colour depth");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, data) ==
                        ((10 + sizeof(void*) - 1) / sizeof(void*)) * sizeof(void*), "cursor data pointer");
VORIX_STATIC_ASSERT(offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, length) ==
                        offsetof(sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA, data) + sizeof(void*), "cursor length");
VORIX_STATIC_ASSERT(sizeof(sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA) == 8, "cursor location size");
VORIX_STATIC_ASSERT(sizeof(uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA) == sizeof(void*), "cursor event data is pointer-sized");
VORIX_STATIC_ASSERT(sizeof(eHALV_DISCONNECT_CAUSE) == 4, "disconnect cause is 32-bit");
VORIX_STATIC_ASSERT(sizeof(eHALV_VORIX_CLIENT_CONNECT_STATE) == 4, "connect state is 32-bit");

#undef VORIX_STATIC_ASSERT

#endif /* VORIX_CLIENT_H */
