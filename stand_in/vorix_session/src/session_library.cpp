#include "stand_in/vorix_session/src/session_library.h"

#include <algorithm>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/session_helpers.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

sVORIX_TEST_TIMINGS default_timings() { return sVORIX_TEST_TIMINGS{40, 5000, 1000, 5, 5000}; }

}  // namespace

SessionLibrary& SessionLibrary::instance() {
    static SessionLibrary library;
    return library;
}

SessionLibrary::SessionLibrary()
    : pump_(buffers_, FramePump::Hooks{[this] { return drawing_allowed(); },
                                       [this](int index) { return scene_for(index); },
                                       [this](uint32_t rectangles) { frame_done(rectangles); }}) {
    restore_defaults_locked();
}

void SessionLibrary::restore_defaults_locked() {
    timings_ = default_timings();
    versions_ = {2, 1, 1, 1, 1};
    scripted_ = {};
    hardware_displays_ = 0;
    hardware_width_ = hardware_height_ = 0;
    performance_scripted_ = false;
}

// ------------------------------------------------------------ the library

int SessionLibrary::initialize(const sHALV_VORIX_CLIENT_INIT_DATA* init) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_) return HALV_ERR_WRONG_STATE;
    bool usb_disabled = false;
    Layout layout;
    if (init) {
        usb_disabled = init->usb_disable && init->usb_disable->disabled != 0;
        if (init->display_init && init->display_init->count > 0) {
            const int rc = copy_layout(init->display_init->count, init->display_init->displays, layout);
            if (rc != 0) {
                log_line(1, "Initialize: the local layout of %u display(s) is not usable",
                         init->display_init->count);
                return rc;
            }
        }
    }
    usb_disabled_ = usb_disabled;
    local_layout_ = std::move(layout);
    wanted_layout_.clear();
    client_layout_.clear();
    log_line(2, "Initialize: USB %s, %zu local display(s)%s", usb_disabled_ ? "disabled" : "enabled",
             local_layout_.size(), initialized_ ? " (new phase)" : "");
    if (!initialized_) {
        initialized_ = true;
        dispatcher_.start();
        pump_.start(milliseconds(timings_.frame_interval_ms));
    }
    return 0;
}

int SessionLibrary::exit() {
    if (dispatcher_.on_own_thread() || pump_.on_own_thread()) return HALV_ERR_WRONG_STATE;
    std::thread session_thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_) return 0;
        if (session_stop_) session_stop_->signal();
        session_ = 0;
        state_ = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
        kmp_active_ = false;
        link_.reset();
        session_stop_.reset();
        session_thread = std::move(session_thread_);
        initialized_ = false;
        kmp_cb_ = {};
        connection_v2_cb_ = {};
        connection_cb_ = {};
        keyboard_cb_ = {};
        topology_cb_ = {};
        cursor_cb_ = {};
        performance_cb_ = {};
    }
    if (session_thread.joinable()) session_thread.join();
    pump_.stop();
    dispatcher_.stop();
    buffers_.remove_all();
    log_line(2, "Exit: the library has ended");
    return 0;
}

// The simulated host has no USB devices; the call log keeps the request.
int SessionLibrary::set_usb_enable(bool) { return 0; }

// ------------------------------------------------------------ registrations

#define VORIX_STANDIN_REGISTER(member)             \
    std::lock_guard<std::mutex> lock(mutex_);      \
    member.fn = fn;                                \
    member.context = fn ? context : nullptr;       \
    return 0

int SessionLibrary::register_kmp(HALV_VORIX_KMP_ACTIVE_CBACK fn, void* context) { VORIX_STANDIN_REGISTER(kmp_cb_); }
int SessionLibrary::register_connection_v2(HALV_VORIX_CONNECTION_CBACK_V2 fn, void* context) {
    VORIX_STANDIN_REGISTER(connection_v2_cb_);
}
int SessionLibrary::register_connection(HALV_VORIX_CONNECTION_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(connection_cb_);
}
int SessionLibrary::register_keyboard_state(HALV_VORIX_KBD_STATE_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(keyboard_cb_);
}
int SessionLibrary::register_topology(HALV_VORIX_TOPOLOGY_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(topology_cb_);
}
int SessionLibrary::register_cursor(HALV_VORIX_CURSOR_CBACK fn, void* context) { VORIX_STANDIN_REGISTER(cursor_cb_); }
int SessionLibrary::register_performance(HALV_VORIX_PERFORMANCE_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(performance_cb_);
}

#undef VORIX_STANDIN_REGISTER

// ------------------------------------------------------------ display

int SessionLibrary::set_display_buffer(int index, void* pixels, int width, int height, int stride,
                                       HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context) {
    BufferRegistration registration;
    registration.pixels = pixels;
    registration.width = width;
    registration.height = height;
    registration.stride = stride == 0 ? width : stride;
    registration.refresh = refresh;
    registration.context = context;
    const int rc = buffers_.put(index, registration);
    if (rc != 0) log_line(1, "SetDisplayBuffer: buffer %d (%dx%d, stride %d) refused (%d)", index, width, height, stride, rc);
    return rc;
}

int SessionLibrary::set_display_buffer_info(int index, void* buffer, unsigned stride,
                                            HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context) {
    // Taking a buffer back never depends on the layout: once this returns,
    // nothing writes into it.
    if (!buffer) {
        if (index < 0 || index > BufferRegistry::kMaxIndex) return HALV_ERR_INVALID_PARAM;
        buffers_.remove(index);
        return 0;
    }
    int width = 0, height = 0;
    {
        // The buffer has the size of the display the client last set, not
        // of a (larger) layout a hardware host answers with.
        std::lock_guard<std::mutex> lock(mutex_);
        const Layout layout = client_layout_locked();
        if (index < 0 || static_cast<size_t>(index) >= layout.size()) return HALV_ERR_INVALID_PARAM;
        width = layout[static_cast<size_t>(index)].width;
        height = layout[static_cast<size_t>(index)].height;
    }
    if (stride > static_cast<unsigned>(BufferRegistry::kMaxSide) * 4) return HALV_ERR_INVALID_PARAM;
    width = std::min(width, static_cast<int>(stride));
    return set_display_buffer(index, buffer, width, height, static_cast<int>(stride), refresh, context);
}

int SessionLibrary::use_direct_render() {
    buffers_.remove_all();
    return 0;
}

int SessionLibrary::clear_display_buffer(int index) {
    if (index < 0 || index > BufferRegistry::kMaxIndex) return HALV_ERR_INVALID_PARAM;
    buffers_.remove(index);
    return 0;
}

int SessionLibrary::request_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                     uint32_t primary) {
    Layout layout;
    const int rc = copy_layout(count, displays, layout);
    if (rc != 0) return rc;
    if (primary >= count) return HALV_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(mutex_);
    client_layout_ = layout;
    wanted_layout_ = std::move(layout);
    // Before the session is up the request is kept; the connection answers it.
    if (input_allowed_locked()) post_topology_locked();
    return 0;
}

// ------------------------------------------------------------ queries

int SessionLibrary::performance_status(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* out) {
    if (!out) return HALV_ERR_NULL_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *out = sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA{sizeof *out, performance_, {0, 0}};
    return 0;
}

int SessionLibrary::encoder_type() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hardware_displays_ > 0 ? HALV_VORIX_CLIENT_ENCODER_HARDWARE_HOST : HALV_VORIX_CLIENT_ENCODER_SOFTWARE;
}

int SessionLibrary::statistic(uint32_t id, uint32_t* value) {
    if (!value || id >= 5) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    const ScriptedStatistic& scripted = scripted_[id];
    if (scripted.scripted) {
        if (!scripted.readable) return 0;
        *value = scripted.value;
        return 1;
    }
    *value = measured_[id];
    return 1;
}

int SessionLibrary::version(eVORIX_TEST_INTERFACE iface) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int i = static_cast<int>(iface);
    return (i >= 0 && i < 5) ? versions_[static_cast<size_t>(i)] : 0;
}

}  // namespace vorix_standin
