/* Test control of the stand-in session library.
 *
 * Production code never includes this header. With it a test can script what
 * the simulated host reports, read back every Vorix_* call with its
 * arguments, wait for a call, choose a hardware host, force interface
 * versions and replace the internal-error handler. Scripted reports travel
 * the same way as the host's own: on the library's threads, in order.
 *
 * Results: 0 or a negative result code, as in vorix_client.h. */
#ifndef VORIX_CLIENT_TEST_CONTROL_H
#define VORIX_CLIENT_TEST_CONTROL_H

#include "vorix_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- calls */

#define VORIX_TEST_CALL_NAME_LEN 48
#define VORIX_TEST_CALL_TEXT_LEN 256
#define VORIX_TEST_CALL_MAX_ARGS 8

/* One recorded call. `args` holds the integer arguments in call order;
 * `text` the text arguments or a summary of a record (secrets appear only as
 * their length). The per-call contents:
 *   Vorix_Initialize            args: usb_disabled, display count; text: USB list
 *   Vorix_Connect               args: brokered, alt present, alt count, ticket present;
 *                               text: "ip=<ip> port=<port> session=<id> tag_len=<n>"
 *   Vorix_Display_SetDisplayBufferV2   args: index, width, height, stride
 *   Vorix_Display_ClearDisplayBuffer   args: index
 *   Vorix_Display_RequestTopology /
 *   Vorix_Display_SetTopology   args: count, primary; text: "x,y,w,h,r;..."
 *   Vorix_Display_SetDisplayBufferInfo args: index, stride
 *   Vorix_Keyboard_SendKey      args: scan code, down
 *   Vorix_Mouse_Send_Absolute / Relative  args: x, y, wheel, buttons
 *   Vorix_USB_SetEnable, Vorix_Cursor_EnableOverlay  args: flag
 *   Vorix_set_log_level         args: level
 *   Vorix_SessionStatsGet_uint32 args: id
 *   Vorix_Register_*            args: 1 when a function was given, else 0
 *   Vorix_internal_error        args: line; text: "<function>: <text>"
 * Calls without arguments record none. */
typedef struct sVORIX_TEST_CALL {
    uint64_t sequence;                    /* 1 for the first call after a reset */
    char name[VORIX_TEST_CALL_NAME_LEN];  /* e.g. "Vorix_Connect" */
    uint32_t arg_count;
    int64_t args[VORIX_TEST_CALL_MAX_ARGS];
    char text[VORIX_TEST_CALL_TEXT_LEN];
} sVORIX_TEST_CALL;

/* The library counts every call but holds only the newest
 * VORIX_TEST_KEPT_CALLS of them (oldest forgotten first). */
#define VORIX_TEST_KEPT_CALLS 4096

/* Number of calls since the last reset, held or not; with a name, of that
 * call only (null: all). */
VORIX_API uint32_t Vorix_Test_CallCount(const char* name);
/* The `nth` (from 0, oldest first) of the held calls of that name (null: of
 * all held calls). -501 when there is no such call. */
VORIX_API int Vorix_Test_GetCall(const char* name, uint32_t nth, sVORIX_TEST_CALL* out);
/* Waits until at least `count` calls of that name were made. The time-out is
 * only a safety net for a broken test: -504 when it passes. */
VORIX_API int Vorix_Test_WaitForCall(const char* name, uint32_t count, uint32_t timeout_ms);
/* Forgets the recorded calls. */
VORIX_API int Vorix_Test_ClearCalls(void);

/* Back to the defaults: timings, versions, hardware host off, scripted
 * statistics and performance off, internal-error handler default, calls
 * forgotten. -503 while the library is initialised. */
VORIX_API int Vorix_Test_Reset(void);

/* ------------------------------------------------------------- timings */

typedef struct sVORIX_TEST_TIMINGS {
    uint32_t frame_interval_ms;       /* test pattern frames; default 40 */
    uint32_t connect_timeout_ms;      /* TCP connect plus host greeting; default 5000 */
    uint32_t reconnect_interval_ms;   /* between reconnection attempts; default 1000 */
    uint32_t reconnect_attempts;      /* after a lost connection; 0: none; default 5 */
    uint32_t performance_period_ms;   /* simulated performance changes; 0: none; default 5000 */
} sVORIX_TEST_TIMINGS;

VORIX_API int Vorix_Test_GetTimings(sVORIX_TEST_TIMINGS* out);
/* Values of 0 for frame_interval_ms or connect_timeout_ms are invalid (-501). */
VORIX_API int Vorix_Test_SetTimings(const sVORIX_TEST_TIMINGS* timings);

/* How the frame pump reports each frame. The default draws and reports only
 * what changed; the other two redraw the whole display every frame, as a
 * host streaming a video would, for measuring a client's painting. */
typedef enum eVORIX_TEST_PUMP_MODE {
    VORIX_TEST_PUMP_CHANGES = 0,
    VORIX_TEST_PUMP_FULL_FRAMES = 1, /* one rectangle: the whole display */
    VORIX_TEST_PUMP_TILES = 2        /* 64 x 64 tiles, row by row (smaller at the right and bottom edges) */
} eVORIX_TEST_PUMP_MODE;

#define VORIX_TEST_PUMP_TILE 64

/* Takes effect at the next frame; -501 for another value. */
VORIX_API int Vorix_Test_SetPumpMode(eVORIX_TEST_PUMP_MODE mode);

/* ----------------------------------------------------------- the host */

/* count > 0: a hardware host with `count` displays of width x height, all at
 * origin (0, 0); Vorix_get_encoder_type() then returns 2 and every topology
 * request is answered with that layout. count 0: a software host. */
VORIX_API int Vorix_Test_SetHardwareHost(uint32_t count, int32_t width, int32_t height);

/* Connection state as the host would report it, with the library's order
 * enforced: 2 or 3 only from 1 or 2; 1 only from 2 or 3; 0 from 1, 2 or 3
 * (the session ends, the host connection is closed). -503 otherwise. */
VORIX_API int Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state,
                                               eHALV_DISCONNECT_CAUSE cause);
/* Delivers exactly this connection report, whatever the state; for testing
 * how a client copes with a report out of order or out of range. */
VORIX_API int Vorix_Test_ReportRawConnectionState(int32_t state, int32_t cause);

/* A topology report with these entries (also the host's layout from now). */
VORIX_API int Vorix_Test_ScriptTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays);
/* Cursor reports; the shape's data is copied (at most 65536 bytes). */
VORIX_API int Vorix_Test_ScriptCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA* shape);
VORIX_API int Vorix_Test_ScriptCursorVisibility(int visible);
VORIX_API int Vorix_Test_ScriptCursorLocation(int32_t x, int32_t y);
/* A keyboard-state report; also the host's lock state from now. */
VORIX_API int Vorix_Test_ScriptKeyboardState(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state);
/* A performance report with this status; the simulated changes stop. */
VORIX_API int Vorix_Test_ScriptPerformanceState(eHALV_VORIX_CLIENT_API_PERFORMANCE_STATUS status);
/* A KMP-activity report. */
VORIX_API int Vorix_Test_ScriptKmpActive(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode);
/* Statistic `id` (0..4) reads `value` from now on, or cannot be read. */
VORIX_API int Vorix_Test_ScriptStatistic(uint32_t id, uint32_t value, int readable);

/* --------------------------------------------------- versions and errors */

typedef enum eVORIX_TEST_INTERFACE {
    VORIX_TEST_INTERFACE_CONNECTION = 0,
    VORIX_TEST_INTERFACE_KEYBOARD = 1,
    VORIX_TEST_INTERFACE_DISPLAY = 2,
    VORIX_TEST_INTERFACE_CURSOR = 3,
    VORIX_TEST_INTERFACE_MOUSE = 4
} eVORIX_TEST_INTERFACE;

/* The version getter of `iface` returns `version` until the next reset. */
VORIX_API int Vorix_Test_ForceVersion(eVORIX_TEST_INTERFACE iface, int version);

/* Called by Vorix_internal_error in place of logging and ending the process.
 * When it returns, Vorix_internal_error returns to its caller. Null restores
 * the fatal default. */
typedef void (*VORIX_TEST_INTERNAL_ERROR_HANDLER)(const char* text, const char* function, int line,
                                                  void* context);
VORIX_API int Vorix_Test_SetInternalErrorHandler(VORIX_TEST_INTERNAL_ERROR_HANDLER handler, void* context);

/* --------------------------------------------------------------- state */

/* The library's connection state as it stands now (0 to 3). */
VORIX_API int Vorix_Test_ConnectionState(void);
/* The lines the library has written to the log since the last reset, joined
 * with '\n', copied into `out` (truncated to size - 1). Returns the full
 * length. */
VORIX_API int Vorix_Test_LogText(char* out, uint32_t size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VORIX_CLIENT_TEST_CONTROL_H */
