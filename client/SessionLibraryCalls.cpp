// The program's own definitions of the session library's calls: each
// forwards to the library that open_session_library loaded. Linked into the
// program only; the client's code calls the library by these names, and the
// test view's module finds them in the program.
#include "client/SessionLibrary.h"

#include <cstdio>
#include <cstdlib>

namespace {

// No call reaches the library before the program loaded it, which it does
// before anything else asks for it; a call that does is a fault of the
// program's own.
const SessionLibraryCalls& calls(const char* call)
{
    // The table is filled once and lives in static storage, so the reference returned below stays
    // valid for the rest of the process.
    const SessionLibraryCalls* loaded = session_library_calls();
    if (loaded == nullptr) {
        // The name comes from the wrapper's __func__, so the message tells which call came too
        // early.
        std::fprintf(stderr, "%s (%s before the session library was loaded)\n", HALV_VORIX_INTERNAL_ERROR_TEXT, call);
        std::exit(2);
    }
    // The slots need no null check of their own, because open_session_library refuses a library
    // that lacks any of the calls.
    return *loaded;
}

}  // namespace

extern "C" {

// This wrapper sets the pattern for the others: the member of the same name is a pointer into the
// loaded library, so the call does not come back to this function. A new call needs an entry in
// HALV_SESSION_LIBRARY_CALLS besides its definition here; without the entry the table has no such
// member and the wrapper does not compile.
int Vorix_Connection_GetVersion(void)
{
    return calls(__func__).Vorix_Connection_GetVersion();
}

int Vorix_Keyboard_GetVersion(void)
{
    return calls(__func__).Vorix_Keyboard_GetVersion();
}

int Vorix_Display_GetVersion(void)
{
    return calls(__func__).Vorix_Display_GetVersion();
}

int Vorix_Cursor_GetVersion(void)
{
    return calls(__func__).Vorix_Cursor_GetVersion();
}

int Vorix_Mouse_GetVersion(void)
{
    return calls(__func__).Vorix_Mouse_GetVersion();
}

// The structure is passed on by pointer and not copied, so whatever it points to must be valid
// during the call.
int Vorix_Initialize(sHALV_VORIX_CLIENT_INIT_DATA* init)
{
    return calls(__func__).Vorix_Initialize(init);
}

// This ends the library's work but does not unload it: the table stays filled, and later calls
// still reach the library.
int Vorix_Exit(void)
{
    return calls(__func__).Vorix_Exit();
}

int Vorix_Register_KMP_Active_Callback(HALV_VORIX_KMP_ACTIVE_CBACK callback, void* context)
{
    return calls(__func__).Vorix_Register_KMP_Active_Callback(callback, context);
}

// Callback and context go to the library untouched, so it calls the client directly and not
// through this layer. A null callback is forwarded as well, which is how MinimalInSessionManager
// takes its registration back.
int Vorix_Register_Connection_CallbackV2(HALV_VORIX_CONNECTION_CBACK_V2 callback, void* context)
{
    return calls(__func__).Vorix_Register_Connection_CallbackV2(callback, context);
}

// This has its own slot in the table, apart from the V2 registration; neither wrapper calls the
// other.
int Vorix_Register_Connection_Callback(HALV_VORIX_CONNECTION_CBACK callback, void* context)
{
    return calls(__func__).Vorix_Register_Connection_Callback(callback, context);
}

int Vorix_Register_Keyboard_State_Callback(HALV_VORIX_KBD_STATE_CBACK callback, void* context)
{
    return calls(__func__).Vorix_Register_Keyboard_State_Callback(callback, context);
}

int Vorix_Register_Topology_Change_Callback(HALV_VORIX_TOPOLOGY_CBACK callback, void* context)
{
    return calls(__func__).Vorix_Register_Topology_Change_Callback(callback, context);
}

int Vorix_Register_Cursor_Callback(HALV_VORIX_CURSOR_CBACK callback, void* context)
{
    return calls(__func__).Vorix_Register_Cursor_Callback(callback, context);
}

int Vorix_Performance_RegisterCallback(HALV_VORIX_PERFORMANCE_CBACK callback, void* context)
{
    return calls(__func__).Vorix_Performance_RegisterCallback(callback, context);
}

int Vorix_USB_SetEnable(bool enable)
{
    return calls(__func__).Vorix_USB_SetEnable(enable);
}

// The result comes back unchanged; MinimalInSessionManager takes anything but zero as a session
// that did not start.
int Vorix_Connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                  const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokered)
{
    return calls(__func__).Vorix_Connect(target, alt_targets, ticket, brokered);
}

// MinimalInSessionManager calls this without holding its lock, since the library may report the
// end from inside it.
int Vorix_Disconnect(void)
{
    return calls(__func__).Vorix_Disconnect();
}

int Vorix_CancelReconnection(void)
{
    return calls(__func__).Vorix_CancelReconnection();
}

// The pixels are not copied here, so the library receives the caller's own memory together with
// the refresh callback.
int Vorix_Display_SetDisplayBufferV2(int index, void* pixels, int width, int height, int stride,
                                     HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context)
{
    return calls(__func__).Vorix_Display_SetDisplayBufferV2(index, pixels, width, height, stride, refresh, context);
}

int Vorix_Display_ClearDisplayBuffer(int index)
{
    return calls(__func__).Vorix_Display_ClearDisplayBuffer(index);
}

int Vorix_Display_RequestTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                  uint32_t primary)
{
    return calls(__func__).Vorix_Display_RequestTopology(count, displays, primary);
}

int Vorix_Display_SetTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                              uint32_t primary)
{
    return calls(__func__).Vorix_Display_SetTopology(count, displays, primary);
}

// Unlike SetDisplayBufferV2, this form passes no width or height.
int Vorix_Display_SetDisplayBufferInfo(int index, void* buffer, unsigned stride,
                                       HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context)
{
    return calls(__func__).Vorix_Display_SetDisplayBufferInfo(index, buffer, stride, refresh, context);
}

int Vorix_Display_SupportsDirectRender(void)
{
    return calls(__func__).Vorix_Display_SupportsDirectRender();
}

int Vorix_Display_UseDirectRender(void)
{
    return calls(__func__).Vorix_Display_UseDirectRender();
}

int Vorix_Cursor_EnableOverlay(bool enable)
{
    return calls(__func__).Vorix_Cursor_EnableOverlay(enable);
}

int Vorix_Keyboard_SendKey(uint32_t scan_code, bool down)
{
    return calls(__func__).Vorix_Keyboard_SendKey(scan_code, down);
}

// Position and wheel are signed and forwarded without clamping.
int Vorix_Mouse_Send_Absolute(int32_t x, int32_t y, int32_t wheel, uint32_t buttons)
{
    return calls(__func__).Vorix_Mouse_Send_Absolute(x, y, wheel, buttons);
}

int Vorix_Mouse_Send_Relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons)
{
    return calls(__func__).Vorix_Mouse_Send_Relative(dx, dy, wheel, buttons);
}

int Vorix_Performance_getStatus(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state)
{
    return calls(__func__).Vorix_Performance_getStatus(state);
}

// The level is forwarded as given, and like every wrapper but Vorix_internal_error this one needs
// the library loaded first.
int Vorix_set_log_level(eHALV_VORIX_EVENT_LEVEL level)
{
    return calls(__func__).Vorix_set_log_level(level);
}

int Vorix_get_encoder_type(void)
{
    return calls(__func__).Vorix_get_encoder_type();
}

// The number is delivered through the pointer, while the return value is the library's own result;
// the wrapper touches neither.
int Vorix_SessionStatsGet_uint32(uint32_t id, uint32_t* value)
{
    return calls(__func__).Vorix_SessionStatsGet_uint32(id, value);
}

void Vorix_internal_error(const char* text, const char* function, int line)
{
    // The table is asked for directly and not through calls(), which would end the program with
    // its own message and lose the caller's text, function and line.
    if (const SessionLibraryCalls* loaded = session_library_calls()) {
        loaded->Vorix_internal_error(text, function, line);
        return;
    }
    // Before the library is loaded the program ends as the library would.
    std::fprintf(stderr, "%s (%s, line %d)\n", text, function, line);
    // The same exit status as in calls(), so both kinds of early failure look alike to whoever
    // started the program.
    std::exit(2);
}

}  // extern "C"
