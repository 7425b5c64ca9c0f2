// The exported Vorix_* calls: each is recorded for tests, then handed to the
// one SessionLibrary of the process.
#include <cstring>
#include <string>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/call_log.h"
#include "stand_in/vorix_session/src/session_library.h"
#include "stand_in/vorix_session/src/standin_log.h"
#include "stand_in/vorix_session/src/target_address.h"
#include "vorix_client.h"

using vorix_standin::call_log;
using vorix_standin::SessionLibrary;

namespace {

// The wrappers reach the session through this one accessor, so all callers in the process share
// its state.
SessionLibrary& library() { return SessionLibrary::instance(); }

// Writes each display as "x,y,w,h,r;", for example "0,0,1920,1080,0;". Only the first 8 are
// written, to keep the text short; the recorded count still shows how many were passed. A null
// array gives empty text.
std::string layout_text(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays) {
    std::string text;
    if (!displays) return text;
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        const auto& d = displays[i];
        text += std::to_string(d.x) + "," + std::to_string(d.y) + "," + std::to_string(d.width) + "," +
                std::to_string(d.height) + "," + std::to_string(d.rotation) + ";";
    }
    return text;
}

}  // namespace

extern "C" {

VORIX_API int Vorix_Connection_GetVersion(void) {
    // Recording comes before the library acts, here and in the calls below, so a call that then
    // fails is still in the log and a test can wait for it.
    call_log().record("Vorix_Connection_GetVersion", {});
    return library().version(VORIX_TEST_INTERFACE_CONNECTION);
}
VORIX_API int Vorix_Keyboard_GetVersion(void) {
    call_log().record("Vorix_Keyboard_GetVersion", {});
    return library().version(VORIX_TEST_INTERFACE_KEYBOARD);
}
VORIX_API int Vorix_Display_GetVersion(void) {
    call_log().record("Vorix_Display_GetVersion", {});
    return library().version(VORIX_TEST_INTERFACE_DISPLAY);
}
VORIX_API int Vorix_Cursor_GetVersion(void) {
    call_log().record("Vorix_Cursor_GetVersion", {});
    return library().version(VORIX_TEST_INTERFACE_CURSOR);
}
VORIX_API int Vorix_Mouse_GetVersion(void) {
    call_log().record("Vorix_Mouse_GetVersion", {});
    return library().version(VORIX_TEST_INTERFACE_MOUSE);
}

VORIX_API int Vorix_Initialize(sHALV_VORIX_CLIENT_INIT_DATA* init) {
    // The call is recorded before the library looks at `init`, so each pointer on the way is
    // checked here. Missing parts are recorded as 0, and the null itself is still passed on for
    // initialize() to judge.
    const bool usb_disabled = init && init->usb_disable && init->usb_disable->disabled;
    const int64_t displays = (init && init->display_init) ? init->display_init->count : 0;
    std::string usb_list;
    // Copies at most 200 bytes and reads no further, even when no terminator comes before that.
    if (init && init->usb_list) usb_list.assign(init->usb_list, strnlen(init->usb_list, 200));
    call_log().record("Vorix_Initialize", {usb_disabled ? 1 : 0, displays}, usb_list);
    return library().initialize(init);
}

VORIX_API int Vorix_Exit(void) {
    call_log().record("Vorix_Exit", {});
    return library().exit();
}

VORIX_API int Vorix_Register_KMP_Active_Callback(HALV_VORIX_KMP_ACTIVE_CBACK callback, void* context) {
    // Records whether a function was given, not its address, which would differ from run to run.
    // Null is handed on unchanged; the other registrations do the same.
    call_log().record("Vorix_Register_KMP_Active_Callback", {callback ? 1 : 0});
    return library().register_kmp(callback, context);
}
VORIX_API int Vorix_Register_Connection_CallbackV2(HALV_VORIX_CONNECTION_CBACK_V2 callback, void* context) {
    call_log().record("Vorix_Register_Connection_CallbackV2", {callback ? 1 : 0});
    return library().register_connection_v2(callback, context);
}
// The older callback form has its own registration in the library, next to the V2 one, and its own
// name in the log, so a test can tell which of them a client uses.
VORIX_API int Vorix_Register_Connection_Callback(HALV_VORIX_CONNECTION_CBACK callback, void* context) {
    call_log().record("Vorix_Register_Connection_Callback", {callback ? 1 : 0});
    return library().register_connection(callback, context);
}
VORIX_API int Vorix_Register_Keyboard_State_Callback(HALV_VORIX_KBD_STATE_CBACK callback, void* context) {
    call_log().record("Vorix_Register_Keyboard_State_Callback", {callback ? 1 : 0});
    return library().register_keyboard_state(callback, context);
}
VORIX_API int Vorix_Register_Topology_Change_Callback(HALV_VORIX_TOPOLOGY_CBACK callback, void* context) {
    call_log().record("Vorix_Register_Topology_Change_Callback", {callback ? 1 : 0});
    return library().register_topology(callback, context);
}
VORIX_API int Vorix_Register_Cursor_Callback(HALV_VORIX_CURSOR_CBACK callback, void* context) {
    call_log().record("Vorix_Register_Cursor_Callback", {callback ? 1 : 0});
    return library().register_cursor(callback, context);
}
VORIX_API int Vorix_Performance_RegisterCallback(HALV_VORIX_PERFORMANCE_CBACK callback, void* context) {
    call_log().record("Vorix_Performance_RegisterCallback", {callback ? 1 : 0});
    return library().register_performance(callback, context);
}

VORIX_API int Vorix_USB_SetEnable(bool enable) {
    call_log().record("Vorix_USB_SetEnable", {enable ? 1 : 0});
    return library().set_usb_enable(enable);
}

VORIX_API int Vorix_Connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                            const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokered) {
    // Null pointers are recorded as 0 or "no target", so even a call with bad arguments leaves an
    // entry. Of the ticket only its presence is recorded, never its contents, and the target goes
    // through target_summary() instead of being written out here.
    call_log().record("Vorix_Connect",
                      {brokered ? 1 : 0, alt_targets ? alt_targets->present : 0, alt_targets ? alt_targets->count : 0,
                       ticket ? ticket->present : 0},
                      target ? vorix_standin::target_summary(*target) : std::string("no target"));
    return library().connect(target, alt_targets, ticket, brokered);
}

VORIX_API int Vorix_Disconnect(void) {
    call_log().record("Vorix_Disconnect", {});
    return library().disconnect();
}

VORIX_API int Vorix_CancelReconnection(void) {
    call_log().record("Vorix_CancelReconnection", {});
    return library().cancel_reconnection();
}

VORIX_API int Vorix_Display_SetDisplayBufferV2(int index, void* pixels, int width, int height, int stride,
                                              HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context) {
    // Only the numbers are recorded. The buffer address, the refresh function and its context go
    // to the library alone, so a test can compare the entry with fixed values.
    call_log().record("Vorix_Display_SetDisplayBufferV2", {index, width, height, stride});
    return library().set_display_buffer(index, pixels, width, height, stride, refresh, context);
}

VORIX_API int Vorix_Display_ClearDisplayBuffer(int index) {
    call_log().record("Vorix_Display_ClearDisplayBuffer", {index});
    return library().clear_display_buffer(index);
}

VORIX_API int Vorix_Display_RequestTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                           uint32_t primary) {
    // `primary` is the last parameter but is recorded right after the count, while the array
    // between them becomes the text. A test reads it as args[1].
    call_log().record("Vorix_Display_RequestTopology", {count, primary}, layout_text(count, displays));
    return library().request_topology(count, displays, primary);
}

VORIX_API int Vorix_Display_SetTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                       uint32_t primary) {
    call_log().record("Vorix_Display_SetTopology", {count, primary}, layout_text(count, displays));
    // Takes the same path as Vorix_Display_RequestTopology; the two calls differ only in the name
    // recorded.
    return library().request_topology(count, displays, primary);
}

VORIX_API int Vorix_Display_SetDisplayBufferInfo(int index, void* buffer, unsigned stride,
                                                HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context) {
    // This form has no width or height, so the stride is args[1] here, but args[3] for
    // Vorix_Display_SetDisplayBufferV2.
    call_log().record("Vorix_Display_SetDisplayBufferInfo", {index, stride});
    return library().set_display_buffer_info(index, buffer, stride, refresh, context);
}

// The stand-in always decodes into client buffers.
VORIX_API int Vorix_Display_SupportsDirectRender(void) {
    call_log().record("Vorix_Display_SupportsDirectRender", {});
    // Here 0 is the answer "no", not a success code.
    return 0;
}

// The stand-in draws no image of its own: direct rendering only means that
// the client's buffers are no longer written.
VORIX_API int Vorix_Display_UseDirectRender(void) {
    call_log().record("Vorix_Display_UseDirectRender", {});
    return library().use_direct_render();
}

// Only recorded: no session state is touched, so the call succeeds at any time, even before
// Vorix_Initialize.
VORIX_API int Vorix_Cursor_EnableOverlay(bool enable) {
    call_log().record("Vorix_Cursor_EnableOverlay", {enable ? 1 : 0});
    return 0;
}

VORIX_API int Vorix_Keyboard_SendKey(uint32_t scan_code, bool down) {
    call_log().record("Vorix_Keyboard_SendKey", {scan_code, down ? 1 : 0});
    return library().send_key(scan_code, down);
}

VORIX_API int Vorix_Mouse_Send_Absolute(int32_t x, int32_t y, int32_t wheel, uint32_t buttons) {
    // The log holds 64-bit signed values, so both kinds of argument keep their value: a wheel of
    // -120 stays negative, and buttons 0x80000000 is recorded as 2147483648.
    call_log().record("Vorix_Mouse_Send_Absolute", {x, y, wheel, buttons});
    return library().send_mouse_absolute(x, y, wheel, buttons);
}

VORIX_API int Vorix_Mouse_Send_Relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons) {
    // Same argument order as the absolute call, but the first two are movements, so a test must go
    // by the name to know how to read them.
    call_log().record("Vorix_Mouse_Send_Relative", {dx, dy, wheel, buttons});
    return library().send_mouse_relative(dx, dy, wheel, buttons);
}

VORIX_API int Vorix_Performance_getStatus(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* state) {
    call_log().record("Vorix_Performance_getStatus", {});
    return library().performance_status(state);
}

VORIX_API int Vorix_set_log_level(eHALV_VORIX_EVENT_LEVEL level) {
    call_log().record("Vorix_set_log_level", {level});
    // Must come before the cast, which would turn -1 into 4294967295. The refused level has been
    // recorded by then, and the level in force stays as it was.
    if (static_cast<int>(level) < 0) return HALV_ERR_INVALID_PARAM;
    // The log level is kept outside SessionLibrary, so it can be set before the library is
    // initialised.
    vorix_standin::set_log_level(static_cast<uint32_t>(level));
    return 0;
}

VORIX_API int Vorix_get_encoder_type(void) {
    call_log().record("Vorix_get_encoder_type", {});
    return library().encoder_type();
}

VORIX_API int Vorix_SessionStatsGet_uint32(uint32_t id, uint32_t* value) {
    // `value` is where the result goes, so only the id is recorded; what was read does not appear
    // in the log.
    call_log().record("Vorix_SessionStatsGet_uint32", {id});
    return library().statistic(id, value);
}

}  // extern "C"
