// The exported Vorix_Test_* calls of the test-control header.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/call_log.h"
#include "stand_in/vorix_session/src/internal_error.h"
#include "stand_in/vorix_session/src/session_library.h"
#include "stand_in/vorix_session/src/standin_log.h"
#include "vorix_client_test_control.h"

using vorix_standin::call_log;
using vorix_standin::SessionLibrary;

namespace {
// The calls below that script or query the session all reach the same instance through this.
SessionLibrary& library() { return SessionLibrary::instance(); }
}  // namespace

extern "C" {

VORIX_API uint32_t Vorix_Test_CallCount(const char* name) { return call_log().count(name); }

VORIX_API int Vorix_Test_GetCall(const char* name, uint32_t nth, sVORIX_TEST_CALL* out) {
    // Tested here because the call log takes a reference, which cannot be formed from a null
    // pointer.
    if (!out) return HALV_ERR_NULL_POINTER;
    return call_log().get(name, nth, *out) ? HALV_OK : HALV_ERR_INVALID_PARAM;
}

VORIX_API int Vorix_Test_WaitForCall(const char* name, uint32_t count, uint32_t timeout_ms) {
    // A false result from the wait is reported as a timeout, so a test can tell it from the
    // zero-like success code.
    return call_log().wait_for(name, count, std::chrono::milliseconds(timeout_ms)) ? HALV_OK : HALV_ERR_TIMEOUT;
}

VORIX_API int Vorix_Test_ClearCalls(void) {
    call_log().clear();
    return 0;
}

VORIX_API int Vorix_Test_Reset(void) {
    const int rc = library().test_reset();
    // When the library refuses the reset, the handler, the log text, the level and the recorded
    // calls stay as they were, which leaves them available for diagnosis.
    if (rc != 0) return rc;
    vorix_standin::set_internal_error_handler(nullptr, nullptr);
    // Comes after the library reset, so lines logged during that reset are discarded as well.
    vorix_standin::forget_logged_text();
    // The same level the log starts with, so each test begins with equal output.
    vorix_standin::set_log_level(2);
    call_log().clear();
    return 0;
}

VORIX_API int Vorix_Test_GetTimings(sVORIX_TEST_TIMINGS* out) { return library().test_get_timings(out); }
VORIX_API int Vorix_Test_SetTimings(const sVORIX_TEST_TIMINGS* timings) { return library().test_set_timings(timings); }

VORIX_API int Vorix_Test_SetPumpMode(eVORIX_TEST_PUMP_MODE mode) {
    return library().test_set_pump_mode(static_cast<int32_t>(mode));
}

VORIX_API int Vorix_Test_SetHardwareHost(uint32_t count, int32_t width, int32_t height) {
    return library().test_set_hardware_host(count, width, height);
}

VORIX_API int Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause) {
    return library().test_script_state(state, cause);
}

// Takes plain integers where the scripted form above takes enumerators, so a test can also report
// values that the enumerations do not name.
VORIX_API int Vorix_Test_ReportRawConnectionState(int32_t state, int32_t cause) {
    return library().test_raw_state(state, cause);
}

VORIX_API int Vorix_Test_ScriptTopology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays) {
    return library().test_script_topology(count, displays);
}

VORIX_API int Vorix_Test_ScriptCursorShape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA* shape) {
    return library().test_script_cursor_shape(shape);
}

VORIX_API int Vorix_Test_ScriptCursorVisibility(int visible) { return library().test_script_cursor_visibility(visible); }

VORIX_API int Vorix_Test_ScriptCursorLocation(int32_t x, int32_t y) {
    return library().test_script_cursor_location(x, y);
}

VORIX_API int Vorix_Test_ScriptKeyboardState(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state) {
    return library().test_script_keyboard_state(state);
}

VORIX_API int Vorix_Test_ScriptPerformanceState(eHALV_VORIX_CLIENT_API_PERFORMANCE_STATUS status) {
    return library().test_script_performance(status);
}

VORIX_API int Vorix_Test_ScriptKmpActive(eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE mode) {
    return library().test_script_kmp(mode);
}

VORIX_API int Vorix_Test_ScriptStatistic(uint32_t id, uint32_t value, int readable) {
    // Any nonzero value counts as readable: 1 and -1 have the same effect.
    return library().test_script_statistic(id, value, readable != 0);
}

VORIX_API int Vorix_Test_ForceVersion(eVORIX_TEST_INTERFACE iface, int version) {
    return library().test_force_version(iface, version);
}

VORIX_API int Vorix_Test_SetInternalErrorHandler(VORIX_TEST_INTERNAL_ERROR_HANDLER handler, void* context) {
    vorix_standin::set_internal_error_handler(handler, context);
    return 0;
}

VORIX_API int Vorix_Test_ConnectionState(void) { return library().test_connection_state(); }

// Returns the full text length even when less was copied. With 10 characters of text and a size of
// 4, out receives 3 characters and a terminator, and the result is 10. A null out or a size of 0
// just asks for the length; more lines may be logged before a second call, so compare the results
// again.
VORIX_API int Vorix_Test_LogText(char* out, uint32_t size) {
    const std::string text = vorix_standin::logged_text();
    if (out && size > 0) {
        // The size test above is needed here: with a size of 0 the unsigned subtraction would wrap
        // to a huge limit.
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    // Limited before the cast so that the returned length cannot turn negative.
    return static_cast<int>(std::min<size_t>(text.size(), INT32_MAX));
}

}  // extern "C"
