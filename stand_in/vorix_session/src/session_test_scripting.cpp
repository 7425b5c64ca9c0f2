/*
 * Lets a test play the host: it sets timings, versions and statistics, and sends reports the
 * client can't tell from ordinary ones. The scripting calls take m_mutex, check that the library
 * is in a fitting state, update the simulated host where the report implies it, and queue through
 * the same post functions as real events. Timings, hardware host, statistics and versions can be
 * set before initialize, whereas scripted reports need an initialised library.
 */
#include "stand_in/vorix_session/src/session_library.h"


#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/session_helpers.h"

namespace vorix_standin {
namespace {

constexpr uint32_t kMaxCursorBytes = 65536;

}  // namespace

// ------------------------------------------------------------ test control

int SessionLibrary::test_reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Defaults return just between exit and the next initialize, so a running library can't have
    // its settings changed underneath it.
    if (m_initialized) return HALV_ERR_WRONG_STATE;
    restore_defaults_locked();
    m_lock_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
    return 0;
}

int SessionLibrary::test_get_timings(sVORIX_TEST_TIMINGS* out) {
    if (!out) return HALV_ERR_NULL_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *out = m_timings;
    return 0;
}

int SessionLibrary::test_set_timings(const sVORIX_TEST_TIMINGS* timings) {
    if (!timings) return HALV_ERR_NULL_POINTER;
    // Just these two fields must be nonzero; the others may be 0.
    if (timings->frame_interval_ms == 0 || timings->connect_timeout_ms == 0) return HALV_ERR_INVALID_PARAM;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_timings = *timings;
    }
    // m_timings serves the next initialize, while this call passes the interval to the pump
    // itself. It is made after m_mutex is released.
    m_pump.set_interval(milliseconds(timings->frame_interval_ms));
    return 0;
}

int SessionLibrary::test_set_pump_mode(int32_t mode) {
    // The mode is held by the pump alone, so m_mutex is not needed. Restoring the defaults sets it
    // back to changes.
    switch (mode) {
    case VORIX_TEST_PUMP_CHANGES: m_pump.set_mode(FramePump::Mode::changes); return 0;
    case VORIX_TEST_PUMP_FULL_FRAMES: m_pump.set_mode(FramePump::Mode::full_frames); return 0;
    case VORIX_TEST_PUMP_TILES: m_pump.set_mode(FramePump::Mode::tiles); return 0;
    default: return HALV_ERR_INVALID_PARAM;
    }
}

int SessionLibrary::test_set_hardware_host(uint32_t count, int32_t width, int32_t height) {
    if (count > kMaxDisplays) return HALV_ERR_INVALID_PARAM;
    // A count of 0 turns the hardware host off, and the size is then not checked because nothing
    // reads it. No report is sent here: the new layout shows up with the next topology report.
    if (count > 0 && (width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide)) return HALV_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hardware_displays = count;
    m_hardware_width = width;
    m_hardware_height = height;
    return 0;
}

int SessionLibrary::test_script_state(int32_t state, int32_t cause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Needs a live session that has already left the unconnected state. test_raw_state has no such
    // condition.
    if (!m_session || m_state == eHALV_VORIX_CLIENT_STATE_UNCONNECTED) return HALV_ERR_WRONG_STATE;
    switch (state) {
    case eHALV_VORIX_CLIENT_STATE_UNCONNECTED:
        // Ends the session instead of merely reporting the state.
        finish_session_locked(cause);
        return 0;
    case eHALV_VORIX_CLIENT_STATE_CONNECTED:
        // Connected can be scripted just as a recovery, from congested or reconnecting. Scripting
        // it while already connected is refused.
        if (m_state != eHALV_VORIX_CLIENT_STATE_CONGESTED && m_state != eHALV_VORIX_CLIENT_STATE_RECONNECTING)
            return HALV_ERR_WRONG_STATE;
        {
            const bool was_reconnecting = m_state == eHALV_VORIX_CLIENT_STATE_RECONNECTING;
            m_state = eHALV_VORIX_CLIENT_STATE_CONNECTED;
            post_state_locked(eHALV_VORIX_CLIENT_STATE_CONNECTED, cause);
            // After a reconnection the host's layout is announced again, queued behind the state
            // report. Recovery from congestion sends the state alone.
            if (was_reconnecting) post_topology_locked();
        }
        return 0;
    case eHALV_VORIX_CLIENT_STATE_CONGESTED:
    case eHALV_VORIX_CLIENT_STATE_RECONNECTING:
        // Congested and reconnecting can follow each other in one direction: congested may become
        // reconnecting, but reconnecting must return to connected first.
        if (m_state != eHALV_VORIX_CLIENT_STATE_CONNECTED && m_state != eHALV_VORIX_CLIENT_STATE_CONGESTED)
            return HALV_ERR_WRONG_STATE;
        m_state = static_cast<eHALV_VORIX_CLIENT_CONNECT_STATE>(state);
        post_state_locked(state, cause);
        return 0;
    default: return HALV_ERR_INVALID_PARAM;
    }
}

// Sends whatever numbers it is given and leaves m_state alone, so input handling and
// test_connection_state go on as if nothing had been reported.
int SessionLibrary::test_raw_state(int32_t state, int32_t cause) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    post_state_locked(state, cause);
    return 0;
}

int SessionLibrary::test_script_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays) {
    Layout layout;
    const int rc = copy_layout(count, displays, layout);
    if (rc != 0) return rc;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    // m_client_layout keeps its value, so buffers are still sized by the client's own request.
    // While a hardware host is set, the report below carries the hardware layout and not this one.
    m_wanted_layout = std::move(layout);
    post_topology_locked();
    return 0;
}

int SessionLibrary::test_script_cursor_shape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA* shape) {
    if (!shape) return HALV_ERR_NULL_POINTER;
    // The length is limited before the bytes are copied; a null data pointer is accepted just with
    // length 0.
    if (shape->length > kMaxCursorBytes || (shape->length > 0 && !shape->data)) return HALV_ERR_INVALID_PARAM;
    CursorShape copy;
    copy.record = *shape;
    // The bytes are copied here, so the caller may free its shape after the call. The record still
    // holds the caller's pointer until post_cursor_shape_locked redirects it.
    copy.data.assign(shape->data, shape->data + shape->length);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    post_cursor_shape_locked(copy);
    return 0;
}

int SessionLibrary::test_script_cursor_visibility(int visible) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    // Any nonzero argument is reported as 1.
    post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY, visible ? 1u : 0u, 0, 0);
    return 0;
}

int SessionLibrary::test_script_cursor_location(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION, 0, x, y);
    return 0;
}

int SessionLibrary::test_script_keyboard_state(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state) {
    if (!state) return HALV_ERR_NULL_POINTER;
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA copy = *state;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    // A valid lock state is remembered, so later keyboard reports build on it. Without the valid
    // flag the record is still sent, but the host's own lock state stays.
    if (copy.lock_state_valid) m_lock_state = copy.lock_state;
    post_keyboard_record_locked(copy);
    return 0;
}

int SessionLibrary::test_script_performance(int32_t status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    // The status is stored as well as reported, so performance_status returns it too. The flag
    // stays set until the defaults are restored.
    m_performance_scripted = true;
    m_performance = status;
    post_performance_locked();
    return 0;
}

int SessionLibrary::test_script_kmp(int32_t mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized) return HALV_ERR_WRONG_STATE;
    post_kmp_locked(mode);
    return 0;
}

int SessionLibrary::test_script_statistic(uint32_t id, uint32_t value, bool readable) {
    if (id >= 5) return HALV_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier script for this id. With readable false, statistic() returns 0 and the
    // value is not used.
    m_scripted[id] = ScriptedStatistic{true, readable, value};
    return 0;
}

int SessionLibrary::test_force_version(eVORIX_TEST_INTERFACE iface, int version) {
    const int i = static_cast<int>(iface);
    if (i < 0 || i >= 5) return HALV_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The number is stored unchecked, so a test can also force 0, the answer version() gives for
    // an unknown interface.
    m_versions[static_cast<size_t>(i)] = version;
    return 0;
}

int SessionLibrary::test_connection_state() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // This is the stored state, which can be ahead of the client's callbacks, as reports are
    // queued.
    return m_state;
}

}  // namespace vorix_standin
