#include "stand_in/vorix_session/src/session_library.h"

#include <algorithm>
#include <ctime>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/session_helpers.h"
#include "stand_in/vorix_session/src/scan_codes.h"

namespace vorix_standin {
namespace {

constexpr size_t kMaxTyped = 40;

std::string clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

// ------------------------------------------------------------ input

void SessionLibrary::send_to_host_locked(const std::string& line) {
    if (link_) link_->send_line(line);
}

void SessionLibrary::note_typed_key_locked(uint32_t scan_code) {
    if (scan_code == kScanBackspace) {
        if (!typed_.empty()) typed_.pop_back();
        return;
    }
    const char c = key_character(scan_code);
    if (!c) return;
    typed_ += c;
    if (typed_.size() > kMaxTyped) typed_.erase(0, typed_.size() - kMaxTyped);
}

int SessionLibrary::send_key(uint32_t scan_code, bool down) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_allowed_locked()) return HALV_ERR_WRONG_STATE;
    send_to_host_locked("KEY " + std::to_string(scan_code) + (down ? " 1" : " 0"));
    if (!down) return 0;
    note_typed_key_locked(scan_code);
    if (const uint8_t bit = lock_bit_of(scan_code)) {
        lock_state_ ^= bit;
        post_keyboard_state_locked();
    }
    return 0;
}

int SessionLibrary::send_mouse_absolute(int32_t x, int32_t y, int32_t wheel, uint32_t buttons) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_allowed_locked()) return HALV_ERR_WRONG_STATE;
    pointer_seen_ = true;
    pointer_x_ = std::max(0, std::min(x, 65535));
    pointer_y_ = std::max(0, std::min(y, 65535));
    send_to_host_locked("MOUSE " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(wheel) + " " +
                        std::to_string(buttons));
    return 0;
}

int SessionLibrary::send_mouse_relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_allowed_locked()) return HALV_ERR_WRONG_STATE;
    send_to_host_locked("MOUSEREL " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(wheel) +
                        " " + std::to_string(buttons));
    return 0;
}

// ------------------------------------------------------------ frame pump

bool SessionLibrary::drawing_allowed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return input_allowed_locked();
}

PatternScene SessionLibrary::scene_for(int index) {
    PatternScene scene;
    scene.display_index = index;
    scene.clock = clock_text();
    std::lock_guard<std::mutex> lock(mutex_);
    scene.typed = typed_;
    if (!pointer_seen_ || index < 0 || static_cast<size_t>(index) >= host_layout_.size()) return scene;
    // The host's pointer, from the absolute scale over the host's layout.
    int64_t min_x = INT32_MAX, min_y = INT32_MAX, max_x = INT32_MIN, max_y = INT32_MIN;
    for (const auto& d : host_layout_) {
        min_x = std::min<int64_t>(min_x, d.x);
        min_y = std::min<int64_t>(min_y, d.y);
        max_x = std::max<int64_t>(max_x, int64_t(d.x) + d.width - 1);
        max_y = std::max<int64_t>(max_y, int64_t(d.y) + d.height - 1);
    }
    const auto& display = host_layout_[static_cast<size_t>(index)];
    const int64_t hx = min_x + int64_t(pointer_x_) * (max_x - min_x) / 65535;
    const int64_t hy = min_y + int64_t(pointer_y_) * (max_y - min_y) / 65535;
    scene.pointer_x = static_cast<int>(hx - display.x);
    scene.pointer_y = static_cast<int>(hy - display.y);
    scene.pointer_visible = scene.pointer_x >= 0 && scene.pointer_x < display.width && scene.pointer_y >= 0 &&
                            scene.pointer_y < display.height;
    return scene;
}

void SessionLibrary::frame_done(uint32_t rectangles) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) return;
    measured_[HALV_MGMT_STAT_PACKETS_RECEIVED] += rectangles;
    if (rectangles > 0 && !first_image_seen_) {
        first_image_seen_ = true;
        measured_[HALV_MGMT_STAT_FIRST_IMAGE_DATA_MS] = elapsed_ms(connected_at_);
    }
    if (performance_scripted_ || timings_.performance_period_ms == 0) return;
    if (elapsed_ms(performance_changed_) < timings_.performance_period_ms) return;
    performance_ = performance_ == eHALV_VORIX_CLIENT_PERFORMANCE_GOOD ? eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED
                                                                      : eHALV_VORIX_CLIENT_PERFORMANCE_GOOD;
    performance_changed_ = Clock::now();
    post_performance_locked();
}

}  // namespace vorix_standin
