/*
 * Passes key and pointer input to the host as text lines, and supplies the content of the picture
 * that the host appears to send back. The two halves meet in members guarded by m_mutex: input
 * records the typed text and the pointer position, and scene_for turns them into the scene of one
 * display. frame_done then counts the drawn rectangles and drives the timed changes of the
 * performance state. Methods ending in _locked expect the caller to hold the mutex already.
 */
#include "stand_in/vorix_session/src/session_library.h"

#include <algorithm>
#include <ctime>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/session_helpers.h"
#include "stand_in/vorix_session/src/scan_codes.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

constexpr size_t kMaxTyped = 40;

std::string clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills a local record, so threads drawing at the same time do not share a
    // buffer.
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

// ------------------------------------------------------------ input

void SessionLibrary::send_to_host_locked(const std::string& line) {
    // There is no link while a reconnection is under way, so the line is logged and dropped, not
    // queued for later.
    if (!m_link) {
        log_line(1, "Input dropped: no connection to the host (%s)", line.c_str());
        return;
    }
    m_link->send_line(line);
}

void SessionLibrary::note_typed_key_locked(uint32_t scan_code) {
    if (scan_code == kScanBackspace) {
        if (!m_typed.empty()) m_typed.pop_back();
        return;
    }
    const char c = key_character(scan_code);
    // A zero character marks a key that types nothing, which leaves the text unchanged.
    if (!c) return;
    m_typed += c;
    // Keeps the newest characters: the 41st one pushes out the first.
    if (m_typed.size() > kMaxTyped) m_typed.erase(0, m_typed.size() - kMaxTyped);
}

int SessionLibrary::send_key(uint32_t scan_code, bool down) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!input_allowed_locked()) {
        log_line(2, "Key %u dropped: the session is %s", scan_code, state_name(m_state));
        return HALV_ERR_WRONG_STATE;
    }
    send_to_host_locked("KEY " + std::to_string(scan_code) + (down ? " 1" : " 0"));
    // A release is sent to the host but changes nothing here, so one press and release types one
    // character and toggles a lock once.
    if (!down) return 0;
    note_typed_key_locked(scan_code);
    if (const uint8_t bit = lock_bit_of(scan_code)) {
        // Exclusive or flips just this key's bit: a first press sets it, the next clears it, and
        // other locks keep their state.
        m_lock_state ^= bit;
        post_keyboard_state_locked();
    }
    return 0;
}

int SessionLibrary::send_mouse_absolute(int32_t x, int32_t y, int32_t wheel, uint32_t buttons) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!input_allowed_locked()) {
        log_line(2, "Pointer input dropped: the session is %s", state_name(m_state));
        return HALV_ERR_WRONG_STATE;
    }
    m_pointer_seen = true;
    // Limited to the 0 to 65535 scale on which scene_for bases its conversion to pixels.
    m_pointer_x = std::max(0, std::min(x, 65535));
    m_pointer_y = std::max(0, std::min(y, 65535));
    send_to_host_locked("MOUSE " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(wheel) + " " +
                        std::to_string(buttons));
    return 0;
}

int SessionLibrary::send_mouse_relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!input_allowed_locked()) return HALV_ERR_WRONG_STATE;
    send_to_host_locked("MOUSEREL " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(wheel) +
                        " " + std::to_string(buttons));
    return 0;
}

// ------------------------------------------------------------ frame pump

bool SessionLibrary::drawing_allowed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return input_allowed_locked();
}

PatternScene SessionLibrary::scene_for(int index) {
    PatternScene scene;
    scene.display_index = index;
    scene.clock = clock_text();
    std::lock_guard<std::mutex> lock(m_mutex);
    scene.typed = m_typed;
    // Before the first absolute pointer event, or for an index outside the layout, the scene
    // carries the clock and text without a pointer. The check must precede the indexing below.
    if (!m_pointer_seen || index < 0 || static_cast<size_t>(index) >= m_host_layout.size()) return scene;
    // The host's pointer, from the absolute scale over the host's layout.
    int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (const auto& d : m_host_layout) {
        // Builds the box around all displays. The maxima are the last pixels inside it, hence the
        // minus one: two 1920-wide displays side by side span 0 to 3839.
        min_x = std::min<int64_t>(min_x, d.x);
        min_y = std::min<int64_t>(min_y, d.y);
        max_x = std::max<int64_t>(max_x, int64_t(d.x) + d.width - 1);
        max_y = std::max<int64_t>(max_y, int64_t(d.y) + d.height - 1);
    }
    const auto& display = m_host_layout[static_cast<size_t>(index)];
    // To the nearest pixel, as a host reads the scale: the client rounds its
    // way there too, and a click comes back on the pixel clicked.
    const auto nearest = [](int64_t value, int64_t last) { return (value * last + 65535 / 2) / 65535; };
    const int64_t hx = min_x + nearest(m_pointer_x, max_x - min_x);
    const int64_t hy = min_y + nearest(m_pointer_y, max_y - min_y);
    scene.pointer_x = static_cast<int>(hx - display.x);
    scene.pointer_y = static_cast<int>(hy - display.y);
    scene.pointer_visible = scene.pointer_x >= 0 && scene.pointer_x < display.width && scene.pointer_y >= 0 &&
                            scene.pointer_y < display.height;
    return scene;
}

void SessionLibrary::frame_done(uint32_t rectangles) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A frame may finish after the session has ended; it must not alter the statistics then.
    if (!m_session) return;
    m_measured[HALV_MGMT_STAT_PACKETS_RECEIVED] += rectangles;
    // An empty frame does not count as the first image; the time runs from the moment the session
    // came up.
    if (rectangles > 0 && !m_first_image_seen) {
        m_first_image_seen = true;
        m_measured[HALV_MGMT_STAT_FIRST_IMAGE_DATA_MS] = elapsed_ms(m_connected_at);
    }
    if (m_performance_scripted || m_timings.performance_period_ms == 0) return;
    // There is no timer behind this: the state flips between good and impaired when a frame
    // finishes after the period has passed, so without frames it stands still.
    if (elapsed_ms(m_performance_changed) < m_timings.performance_period_ms) return;
    m_performance = m_performance == eHALV_VORIX_CLIENT_PERFORMANCE_GOOD ? eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED
                                                                      : eHALV_VORIX_CLIENT_PERFORMANCE_GOOD;
    m_performance_changed = Clock::now();
    post_performance_locked();
}

}  // namespace vorix_standin
