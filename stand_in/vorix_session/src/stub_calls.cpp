/*
 * Answers the Vorix client calls with fixed values and keeps no state. Setup, registration and
 * display calls report 0, while connecting, disconnecting, input and the performance query return
 * negative codes. Handlers and buffers passed in are not stored, so no callback ever runs.
 * Vorix_internal_error is the exception: it prints a message and ends the process.
 */
#include "vorix_client.h"
#include "vorix_client_test_control.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
// The connection interface reports version 2, the other four report 1.
int Vorix_Connection_GetVersion(void) { return 2; }
int Vorix_Keyboard_GetVersion(void) { return 1; }
int Vorix_Display_GetVersion(void) { return 1; }
int Vorix_Cursor_GetVersion(void) { return 1; }
int Vorix_Mouse_GetVersion(void) { return 1; }
// The record is not looked at, so its content makes no difference to the result.
int Vorix_Initialize(sHALV_VORIX_CLIENT_INIT_DATA*) { return 0; }
int Vorix_Exit(void) { return 0; }
int Vorix_Register_KMP_Active_Callback(HALV_VORIX_KMP_ACTIVE_CBACK, void*) { return 0; }
// Both registration forms accept any handler and forget it; a caller that waits for a state
// callback will wait in vain.
int Vorix_Register_Connection_CallbackV2(HALV_VORIX_CONNECTION_CBACK_V2, void*) { return 0; }
int Vorix_Register_Connection_Callback(HALV_VORIX_CONNECTION_CBACK, void*) { return 0; }
int Vorix_Register_Keyboard_State_Callback(HALV_VORIX_KBD_STATE_CBACK, void*) { return 0; }
int Vorix_Register_Topology_Change_Callback(HALV_VORIX_TOPOLOGY_CBACK, void*) { return 0; }
int Vorix_Register_Cursor_Callback(HALV_VORIX_CURSOR_CBACK, void*) { return 0; }
int Vorix_Performance_RegisterCallback(HALV_VORIX_PERFORMANCE_CBACK, void*) { return 0; }
int Vorix_USB_SetEnable(bool) { return 0; }
// Fails at once whatever the target, so no session can begin; the disconnect and input calls below
// refuse accordingly.
int Vorix_Connect(const sHALV_VORIX_CLIENT_TARGET*, const sHALV_VORIX_CLIENT_ALT_TARGETS*,
                  const sHALV_VORIX_CLIENT_GATEWAY_TICKET*, bool) { return -500; }
int Vorix_Disconnect(void) { return -503; }
int Vorix_CancelReconnection(void) { return -503; }
// The buffer address is not kept, so the caller may release the memory at any time, and the
// refresh handler is not called.
int Vorix_Display_SetDisplayBufferV2(int, void*, int, int, int, HALV_VORIX_DISPLAY_REFRESH_CBACK, void*) { return 0; }
int Vorix_Display_ClearDisplayBuffer(int) { return 0; }
int Vorix_Display_RequestTopology(uint32_t, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY*, uint32_t) { return 0; }
int Vorix_Display_SetTopology(uint32_t, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY*, uint32_t) { return 0; }
int Vorix_Display_SetDisplayBufferInfo(int, void*, unsigned, HALV_VORIX_DISPLAY_REFRESH_CBACK, void*) { return 0; }
int Vorix_Display_SupportsDirectRender(void) { return 0; }
int Vorix_Display_UseDirectRender(void) { return 0; }
int Vorix_Cursor_EnableOverlay(bool) { return 0; }
int Vorix_Keyboard_SendKey(uint32_t, bool) { return -503; }
int Vorix_Mouse_Send_Absolute(int32_t, int32_t, int32_t, uint32_t) { return -503; }
int Vorix_Mouse_Send_Relative(int32_t, int32_t, int32_t, uint32_t) { return -503; }
// The record is left unwritten, so the caller must go by the return code before reading it.
int Vorix_Performance_getStatus(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA*) { return -503; }
int Vorix_set_log_level(eHALV_VORIX_EVENT_LEVEL) { return 0; }
int Vorix_get_encoder_type(void) { return 1; }
int Vorix_SessionStatsGet_uint32(uint32_t, uint32_t*) { return 0; }
void Vorix_internal_error(const char*, const char* function, int line) {
    std::fprintf(stderr, "%s (function %s, line %d)\n", HALV_VORIX_INTERNAL_ERROR_TEXT, function ? function : "?", line);
    std::fflush(stderr);
    // Ends the process with status 2 without running exit handlers or destructors. This call need
    // not flush streams, hence the flush before it.
    std::_Exit(2);
}
}
