/*
 * Turns state changes into client callbacks. Each post function runs under m_mutex, captures its
 * values by copy and queues a closure on m_dispatcher; the closure later fetches the registration
 * through current() and calls it if one is set. Since current() releases the mutex before the
 * callback runs, a callback may call back into the library. The layout functions at the end decide
 * which displays the host answers with and which ones the client's buffers are measured by.
 */
#include "stand_in/vorix_session/src/session_library.h"


#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/session_helpers.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

constexpr sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY kDefaultDisplay{0, 0, 1280, 800, 0};

}  // namespace

// ------------------------------------------------------------ reports
// Each report reads the registration when it runs, on the report thread, so
// that a registration changed meanwhile is honoured.

void SessionLibrary::post_state_locked(int32_t state, int32_t cause) {
    // This reports without storing: m_state is left as it is, so callers that mean a real change
    // set it themselves.
    log_line(2, "Connection state %s (%d), cause %d", state_name(state), state, cause);
    m_dispatcher.post([this, state, cause] {
        const auto v2 = current(m_connection_v2_cb);
        const auto older = current(m_connection_cb);
        if (v2.fn)
            v2.fn(static_cast<eHALV_VORIX_CLIENT_CONNECT_STATE>(state), static_cast<eHALV_DISCONNECT_CAUSE>(cause),
                  v2.context);
        // The older report knows only connected and not connected.
        if (older.fn && (state == 0 || state == 1))
            older.fn(state, static_cast<eHALV_DISCONNECT_CAUSE>(cause), older.context);
    });
}

void SessionLibrary::post_kmp_locked(int32_t mode) {
    m_dispatcher.post([this, mode] {
        const auto r = current(m_kmp_cb);
        if (r.fn) r.fn(static_cast<eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE>(mode), r.context);
    });
}

void SessionLibrary::post_topology_locked() {
    // The answer is stored as the host's layout, and the report carries its own copy, so a change
    // made before the report runs does not alter it.
    m_host_layout = answer_layout_locked();
    Layout entries = m_host_layout;
    log_line(2, "Host layout: %zu display(s)", entries.size());
    // mutable lets the callback receive a non-const pointer into the closure's copy. That memory
    // goes away with the closure, so the pointer holds just for the call.
    m_dispatcher.post([this, entries]() mutable {
        const auto r = current(m_topology_cb);
        if (r.fn) r.fn(static_cast<unsigned>(entries.size()), entries.data(), r.context);
    });
}

// Builds the record from the current lock state, with fixed repeat values of 30 and 250. A test
// that needs other values posts its own record through post_keyboard_record_locked.
void SessionLibrary::post_keyboard_state_locked() {
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state{};
    state.lock_state_valid = 1;
    state.lock_state = m_lock_state;
    state.repeat_valid = 1;
    state.repeat_rate = 30;
    state.repeat_delay = 250;
    post_keyboard_record_locked(state);
}

void SessionLibrary::post_keyboard_record_locked(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state) {
    m_dispatcher.post([this, state]() mutable {
        const auto r = current(m_keyboard_cb);
        if (r.fn) r.fn(&state, r.context);
    });
}

void SessionLibrary::post_performance_locked() {
    sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA record{sizeof record, m_performance, {0, 0}};
    m_dispatcher.post([this, record]() mutable {
        const auto r = current(m_performance_cb);
        if (r.fn) r.fn(&record, r.context);
    });
}

void SessionLibrary::post_cursor_shape_locked(const CursorShape& shape) {
    // The shape is shared with the closure so that its bytes live until the report has run. The
    // copied record still points at the source's bytes, hence it is redirected to the copy's own
    // data, or to null when there is none.
    auto copy = std::make_shared<CursorShape>(shape);
    copy->record.data = copy->data.empty() ? nullptr : copy->data.data();
    m_dispatcher.post([this, copy] {
        const auto r = current(m_cursor_cb);
        uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data{};
        data.shape = &copy->record;
        if (r.fn) r.fn(eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE, data, r.context);
    });
}

void SessionLibrary::post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uint32_t visible, int32_t x,
                                            int32_t y) {
    m_dispatcher.post([this, event, visible, x, y] {
        const auto r = current(m_cursor_cb);
        sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA location{x, y};
        uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data{};
        // A location event passes a pointer to a local of this closure, valid just during the
        // callback; other events carry the visible value itself.
        if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION)
            data.location = &location;
        else
            data.visible = visible;
        if (r.fn) r.fn(event, data, r.context);
    });
}

// Falls back from the client's last request to the local layout to one 1280 x 800 display, so the
// result is never empty. Hardware and scripted layouts are left out on purpose of buffer sizing:
// those may differ from what the client set.
Layout SessionLibrary::client_layout_locked() const {
    if (!m_client_layout.empty()) return m_client_layout;
    if (!m_local_layout.empty()) return m_local_layout;
    return Layout{kDefaultDisplay};
}

// A hardware host overrides everything, even a scripted topology. With two hardware displays of
// 1920 x 1080 the answer is two such entries, while client_layout_locked still gives the client's
// own layout.
Layout SessionLibrary::answer_layout_locked() const {
    if (m_hardware_displays > 0)
        return Layout(m_hardware_displays, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY{0, 0, m_hardware_width,
                                                                                   m_hardware_height, 0});
    if (!m_wanted_layout.empty()) return m_wanted_layout;
    if (!m_local_layout.empty()) return m_local_layout;
    return Layout{kDefaultDisplay};
}

SessionLibrary::CursorShape SessionLibrary::default_cursor_shape() {
    // A 32 x 32 arrow: AND mask, then colour bits (black outline, white body).
    CursorShape shape;
    constexpr int kSide = 32, kRowBytes = 4;
    // Two planes of 32 * 4 = 128 bytes follow each other: the mask at offset 0 and the colour bits
    // at 128, 256 bytes in all.
    shape.data.assign(2 * kSide * kRowBytes, 0);
    uint8_t* mask = shape.data.data();
    uint8_t* colour = mask + kSide * kRowBytes;
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            const bool inside = row < 20 && col <= row && col < 14;
            // Eight pixels share a byte, leftmost in the highest bit. Row 5, column 9 is byte 5 *
            // 4 + 1 = 21, bit 0x40; as column 9 lies right of the diagonal, it is set in the mask
            // and stays transparent.
            const int byte = row * kRowBytes + col / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (col % 8));
            if (!inside) {
                mask[byte] |= bit;  // transparent
                continue;
            }
            // Outline pixels leave both planes at 0, which makes them black.
            const bool outline = col == 0 || col == row || col == 13 || row == 19;
            if (!outline) colour[byte] |= bit;  // white
        }
    shape.record.type = HALV_VORIX_CLIENT_CURSOR_TYPE_MASKED;
    shape.record.width = kSide;
    shape.record.height = kSide;
    shape.record.mask_depth = 1;
    shape.record.colour_depth = 1;
    shape.record.length = static_cast<uint32_t>(shape.data.size());
    return shape;
}

}  // namespace vorix_standin
