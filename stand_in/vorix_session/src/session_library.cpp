#include "stand_in/vorix_session/src/session_library.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "stand_in/vorix_session/src/scan_codes.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kMaxDisplays = 16;
constexpr int32_t kMaxDisplaySide = 16384;
constexpr size_t kMaxTyped = 40;
constexpr uint32_t kMaxCursorBytes = 65536;
constexpr sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY kDefaultDisplay{0, 0, 1280, 800, 0};

constexpr int32_t kCauseClientRequest = eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST;
constexpr int32_t kCauseNetworkLost = eHALV_DISCONNECT_CAUSE_NETWORK_LOST;
constexpr int32_t kCauseStartupTimeout = eHALV_DISCONNECT_CAUSE_STARTUP_TIMEOUT;
constexpr int32_t kCauseConfiguration = eHALV_DISCONNECT_CAUSE_CONFIGURATION;

sVORIX_TEST_TIMINGS default_timings() { return sVORIX_TEST_TIMINGS{40, 5000, 1000, 5, 5000}; }

const char* state_name(int32_t state) {
    switch (state) {
    case 0: return "unconnected";
    case 1: return "connected";
    case 2: return "congested";
    case 3: return "reconnecting";
    default: return "unknown";
    }
}

bool display_is_sane(const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY& d) {
    return d.width > 0 && d.height > 0 && d.width <= kMaxDisplaySide && d.height <= kMaxDisplaySide &&
           d.x > -kMaxDisplaySide * 8 && d.x < kMaxDisplaySide * 8 && d.y > -kMaxDisplaySide * 8 &&
           d.y < kMaxDisplaySide * 8;
}

// Copies a layout from outside; -501 for a count or display out of range.
int copy_layout(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, Layout& out) {
    if (count == 0 || count > kMaxDisplays) return -501;
    if (!displays) return -502;
    Layout copy(displays, displays + count);
    for (const auto& d : copy)
        if (!display_is_sane(d)) return -501;
    out = std::move(copy);
    return 0;
}

// Waits for the stop signal for at most `limit`; true when it came.
bool stopped_within(const WakePipe& stop, milliseconds limit) {
    pollfd p{stop.read_fd(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

std::string clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

uint32_t elapsed_ms(Clock::time_point from) {
    const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - from).count();
    return ms < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
}

std::string hello_line(const sHALV_VORIX_CLIENT_TARGET& target) {
    // The session id names the session to the host; only safe characters.
    std::string id;
    for (size_t i = 0; i < sizeof target.session_id && target.session_id[i]; ++i) {
        const char c = target.session_id[i];
        const bool safe = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                          c == '_' || c == '.';
        id += safe ? c : '_';
    }
    return "HELLO " + (id.empty() ? std::string("-") : id);
}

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
    if (session_) return -503;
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
    if (dispatcher_.on_own_thread() || pump_.on_own_thread()) return -503;
    std::thread session_thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_) return 0;
        if (session_stop_) session_stop_->signal();
        session_ = 0;
        state_ = 0;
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

// ------------------------------------------------------------ reports
// Each report reads the registration when it runs, on the report thread, so
// that a registration changed meanwhile is honoured.

void SessionLibrary::post_state_locked(int32_t state, int32_t cause) {
    log_line(2, "Connection state %s (%d), cause %d", state_name(state), state, cause);
    dispatcher_.post([this, state, cause] {
        const auto v2 = current(connection_v2_cb_);
        const auto older = current(connection_cb_);
        if (v2.fn)
            v2.fn(static_cast<eHALV_VORIX_CLIENT_CONNECT_STATE>(state), static_cast<eHALV_DISCONNECT_CAUSE>(cause),
                  v2.context);
        // The older report knows only connected and not connected.
        if (older.fn && (state == 0 || state == 1))
            older.fn(state, static_cast<eHALV_DISCONNECT_CAUSE>(cause), older.context);
    });
}

void SessionLibrary::post_kmp_locked(int32_t mode) {
    dispatcher_.post([this, mode] {
        const auto r = current(kmp_cb_);
        if (r.fn) r.fn(static_cast<eHALV_VORIX_CLIENT_KMP_ACTIVE_MODE>(mode), r.context);
    });
}

void SessionLibrary::post_topology_locked() {
    host_layout_ = answer_layout_locked();
    Layout entries = host_layout_;
    log_line(2, "Host layout: %zu display(s)", entries.size());
    dispatcher_.post([this, entries]() mutable {
        const auto r = current(topology_cb_);
        if (r.fn) r.fn(static_cast<unsigned>(entries.size()), entries.data(), r.context);
    });
}

void SessionLibrary::post_keyboard_state_locked() {
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state{};
    state.lock_state_valid = 1;
    state.lock_state = lock_state_;
    state.repeat_valid = 1;
    state.repeat_rate = 30;
    state.repeat_delay = 250;
    post_keyboard_record_locked(state);
}

void SessionLibrary::post_keyboard_record_locked(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state) {
    dispatcher_.post([this, state]() mutable {
        const auto r = current(keyboard_cb_);
        if (r.fn) r.fn(&state, r.context);
    });
}

void SessionLibrary::post_performance_locked() {
    sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA record{sizeof record, performance_, {0, 0}};
    dispatcher_.post([this, record]() mutable {
        const auto r = current(performance_cb_);
        if (r.fn) r.fn(&record, r.context);
    });
}

void SessionLibrary::post_cursor_shape_locked(const CursorShape& shape) {
    auto copy = std::make_shared<CursorShape>(shape);
    copy->record.data = copy->data.empty() ? nullptr : copy->data.data();
    dispatcher_.post([this, copy] {
        const auto r = current(cursor_cb_);
        uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data{};
        data.shape = &copy->record;
        if (r.fn) r.fn(eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE, data, r.context);
    });
}

void SessionLibrary::post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uint32_t visible, int32_t x,
                                            int32_t y) {
    dispatcher_.post([this, event, visible, x, y] {
        const auto r = current(cursor_cb_);
        sHALV_VORIX_CLIENT_CURSOR_LOCATION_DATA location{x, y};
        uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data{};
        if (event == eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION)
            data.location = &location;
        else
            data.visible = visible;
        if (r.fn) r.fn(event, data, r.context);
    });
}

Layout SessionLibrary::answer_layout_locked() const {
    if (hardware_displays_ > 0)
        return Layout(hardware_displays_, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY{0, 0, hardware_width_,
                                                                                   hardware_height_, 0});
    if (!wanted_layout_.empty()) return wanted_layout_;
    if (!local_layout_.empty()) return local_layout_;
    return Layout{kDefaultDisplay};
}

SessionLibrary::CursorShape SessionLibrary::default_cursor_shape() {
    // A 32 x 32 arrow: AND mask, then colour bits (black outline, white body).
    CursorShape shape;
    constexpr int kSide = 32, kRowBytes = 4;
    shape.data.assign(2 * kSide * kRowBytes, 0);
    uint8_t* mask = shape.data.data();
    uint8_t* colour = mask + kSide * kRowBytes;
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            const bool inside = row < 20 && col <= row && col < 14;
            const int byte = row * kRowBytes + col / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (col % 8));
            if (!inside) {
                mask[byte] |= bit;  // transparent
                continue;
            }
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

// ------------------------------------------------------------ the session

int SessionLibrary::connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* alternates,
                            const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokered) {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!initialized_ || session_) return -503;
        previous = std::move(session_thread_);
    }
    // The thread of the session before has been told to stop; it ends soon.
    if (previous.joinable()) previous.join();

    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_ || session_) return -503;
    session_ = next_session_++;
    state_ = 0;
    connect_started_ = Clock::now();
    measured_ = {};
    first_image_seen_ = false;
    typed_.clear();
    pointer_seen_ = false;
    if (!target) {
        log_line(1, "Connect: no target given");
        finish_session_locked(kCauseConfiguration);
        return -502;
    }
    target_ = *target;
    alternates_ = alternates ? *alternates : sHALV_VORIX_CLIENT_ALT_TARGETS{};
    ticket_ = ticket ? *ticket : sHALV_VORIX_CLIENT_GATEWAY_TICKET{};
    brokered_ = brokered;
    if (alternates_.count < 0 || alternates_.count > HALV_VORIX_CLIENT_MAX_ALT_TARGETS) {
        log_line(1, "Connect: %d alternate targets given; the record holds %d", alternates_.count,
                 HALV_VORIX_CLIENT_MAX_ALT_TARGETS);
        alternates_.count = std::max(0, std::min(alternates_.count, HALV_VORIX_CLIENT_MAX_ALT_TARGETS));
    }
    TargetAddress address;
    const TargetProblem problem = read_target_address(target_, address);
    log_line(2, "Connect: %s, %d alternate target(s), gateway ticket %s (%zu characters), %s",
             target_summary(target_).c_str(), alternates_.present ? alternates_.count : 0,
             ticket_.present ? "present" : "absent", strnlen(ticket_.data, sizeof ticket_.data),
             brokered ? "brokered" : "direct");
    if (problem != TargetProblem::None) {
        log_line(1, "Connect: the target is not usable: %s", describe(problem));
        finish_session_locked(problem == TargetProblem::NotLoopback ? kCauseNetworkLost : kCauseConfiguration);
        return -501;
    }
    session_stop_ = std::make_shared<WakePipe>();
    session_thread_ = std::thread(&SessionLibrary::run_session, this, session_, address, session_stop_,
                                  hello_line(target_));
    return 0;
}

void SessionLibrary::run_session(uint64_t session, TargetAddress address, std::shared_ptr<WakePipe> stop,
                                 std::string hello) {
    milliseconds limit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit = milliseconds(timings_.connect_timeout_ms);
    }
    std::unique_ptr<HostLink> opened;
    const LinkOutcome outcome = HostLink::open(address, hello, limit, *stop, opened);
    if (outcome == LinkOutcome::Stopped) return;
    if (outcome != LinkOutcome::Connected) {
        log_line(1, "Connect: the host %s", outcome == LinkOutcome::TimedOut ? "did not answer in time" : "refused");
        end_session(session, outcome == LinkOutcome::TimedOut ? kCauseStartupTimeout : kCauseNetworkLost);
        return;
    }
    std::shared_ptr<HostLink> link(std::move(opened));
    if (!session_up(session, link, true)) {
        link->send_line("BYE");
        return;
    }
    for (;;) {
        std::string line;
        const ReadOutcome read = link->read_line(*stop, line);
        if (read == ReadOutcome::Stopped) {
            link->send_line("BYE");
            return;
        }
        if (read == ReadOutcome::Line) {
            bool ended = false;
            handle_host_line(session, line, ended);
            if (ended) return;
            continue;
        }
        if (read == ReadOutcome::TooLong) {
            log_line(1, "Host sent a line longer than %zu bytes; the session ends", HostLink::kMaxLine);
            end_session(session, kCauseNetworkLost);
            return;
        }
        log_line(1, "The host closed the connection");
        if (!reconnect(session, address, *stop, hello, link)) return;
    }
}

void SessionLibrary::handle_host_line(uint64_t session, const std::string& line, bool& ended) {
    if (line.compare(0, 5, "DROP ") == 0) {
        char* end = nullptr;
        const long cause = std::strtol(line.c_str() + 5, &end, 10);
        const bool valid = end && *end == '\0' && end != line.c_str() + 5 && cause >= INT32_MIN && cause <= INT32_MAX;
        end_session(session, valid ? static_cast<int32_t>(cause) : kCauseNetworkLost);
        ended = true;
        return;
    }
    log_line(3, "Host line ignored (%zu bytes)", line.size());
}

bool SessionLibrary::session_up(uint64_t session, std::shared_ptr<HostLink> link, bool first) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return false;
    link_ = std::move(link);
    state_ = 1;
    post_state_locked(1, 0);
    if (first) {
        connected_at_ = Clock::now();
        measured_[HALV_MGMT_STAT_SESSION_ESTABLISHMENT_MS] = elapsed_ms(connect_started_);
        measured_[HALV_MGMT_STAT_RTT_MS] = 1;
        kmp_active_ = true;
        post_kmp_locked(1);
    }
    post_topology_locked();
    if (first) {
        post_keyboard_state_locked();
        if (!performance_scripted_) performance_ = eHALV_VORIX_CLIENT_PERFORMANCE_GOOD;
        performance_changed_ = Clock::now();
        post_performance_locked();
        post_cursor_shape_locked(default_cursor_shape());
        post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY, 1, 0, 0);
    }
    return true;
}

bool SessionLibrary::reconnect(uint64_t session, const TargetAddress& address, const WakePipe& stop,
                               const std::string& hello, std::shared_ptr<HostLink>& link) {
    uint32_t attempts;
    milliseconds interval, limit;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (session != session_) return false;
        link_.reset();
        attempts = timings_.reconnect_attempts;
        interval = milliseconds(timings_.reconnect_interval_ms);
        limit = milliseconds(timings_.connect_timeout_ms);
        if (attempts > 0 && state_ != 3) {
            state_ = 3;
            post_state_locked(3, kCauseNetworkLost);
        }
    }
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (stopped_within(stop, interval)) return false;
        std::unique_ptr<HostLink> opened;
        const LinkOutcome outcome = HostLink::open(address, hello, limit, stop, opened);
        if (outcome == LinkOutcome::Stopped) return false;
        if (outcome != LinkOutcome::Connected) continue;
        link = std::shared_ptr<HostLink>(std::move(opened));
        if (session_up(session, link, false)) return true;
        link->send_line("BYE");
        return false;
    }
    end_session(session, kCauseNetworkLost);
    return false;
}

void SessionLibrary::end_session(uint64_t session, int32_t cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session != session_) return;
    finish_session_locked(cause);
}

void SessionLibrary::finish_session_locked(int32_t cause) {
    if (kmp_active_) post_kmp_locked(0);
    post_state_locked(0, cause);
    kmp_active_ = false;
    state_ = 0;
    session_ = 0;
    link_.reset();
    if (session_stop_) session_stop_->signal();
    session_stop_.reset();
    if (!performance_scripted_) performance_ = eHALV_VORIX_CLIENT_PERFORMANCE_DISCONNECTED;
}

int SessionLibrary::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) return -503;
    log_line(2, "Disconnect requested in state %s", state_name(state_));
    finish_session_locked(kCauseClientRequest);
    return 0;
}

int SessionLibrary::cancel_reconnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_ || state_ != 3) return -503;
    log_line(2, "Reconnection cancelled");
    finish_session_locked(kCauseClientRequest);
    return 0;
}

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
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Layout layout = host_layout_.empty() ? answer_layout_locked() : host_layout_;
        if (index < 0 || static_cast<size_t>(index) >= layout.size()) return -501;
        width = layout[static_cast<size_t>(index)].width;
        height = layout[static_cast<size_t>(index)].height;
    }
    if (!buffer) {
        buffers_.remove(index);
        return 0;
    }
    if (stride > static_cast<unsigned>(BufferRegistry::kMaxSide) * 4) return -501;
    width = std::min(width, static_cast<int>(stride));
    return set_display_buffer(index, buffer, width, height, static_cast<int>(stride), refresh, context);
}

int SessionLibrary::clear_display_buffer(int index) {
    if (index < 0 || index > BufferRegistry::kMaxIndex) return -501;
    buffers_.remove(index);
    return 0;
}

int SessionLibrary::request_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                     uint32_t primary) {
    Layout layout;
    const int rc = copy_layout(count, displays, layout);
    if (rc != 0) return rc;
    if (primary >= count) return -501;
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_layout_ = std::move(layout);
    // Before the session is up the request is kept; the connection answers it.
    if (input_allowed_locked()) post_topology_locked();
    return 0;
}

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
    if (!input_allowed_locked()) return -503;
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
    if (!input_allowed_locked()) return -503;
    pointer_seen_ = true;
    pointer_x_ = std::max(0, std::min(x, 65535));
    pointer_y_ = std::max(0, std::min(y, 65535));
    send_to_host_locked("MOUSE " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(wheel) + " " +
                        std::to_string(buttons));
    return 0;
}

int SessionLibrary::send_mouse_relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_allowed_locked()) return -503;
    send_to_host_locked("MOUSEREL " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(wheel) +
                        " " + std::to_string(buttons));
    return 0;
}

// ------------------------------------------------------------ queries

int SessionLibrary::performance_status(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* out) {
    if (!out) return -502;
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

// ------------------------------------------------------------ test control

int SessionLibrary::test_reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialized_) return -503;
    restore_defaults_locked();
    lock_state_ = 0;
    return 0;
}

int SessionLibrary::test_get_timings(sVORIX_TEST_TIMINGS* out) {
    if (!out) return -502;
    std::lock_guard<std::mutex> lock(mutex_);
    *out = timings_;
    return 0;
}

int SessionLibrary::test_set_timings(const sVORIX_TEST_TIMINGS* timings) {
    if (!timings) return -502;
    if (timings->frame_interval_ms == 0 || timings->connect_timeout_ms == 0) return -501;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timings_ = *timings;
    }
    pump_.set_interval(milliseconds(timings->frame_interval_ms));
    return 0;
}

int SessionLibrary::test_set_hardware_host(uint32_t count, int32_t width, int32_t height) {
    if (count > kMaxDisplays) return -501;
    if (count > 0 && (width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide)) return -501;
    std::lock_guard<std::mutex> lock(mutex_);
    hardware_displays_ = count;
    hardware_width_ = width;
    hardware_height_ = height;
    return 0;
}

int SessionLibrary::test_script_state(int32_t state, int32_t cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_ || state_ == 0) return -503;
    switch (state) {
    case 0:
        finish_session_locked(cause);
        return 0;
    case 1:
        if (state_ != 2 && state_ != 3) return -503;
        {
            const bool was_reconnecting = state_ == 3;
            state_ = 1;
            post_state_locked(1, cause);
            if (was_reconnecting) post_topology_locked();
        }
        return 0;
    case 2:
    case 3:
        if (state_ != 1 && state_ != 2) return -503;
        state_ = state;
        post_state_locked(state, cause);
        return 0;
    default: return -501;
    }
}

int SessionLibrary::test_raw_state(int32_t state, int32_t cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    post_state_locked(state, cause);
    return 0;
}

int SessionLibrary::test_script_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays) {
    Layout layout;
    const int rc = copy_layout(count, displays, layout);
    if (rc != 0) return rc;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    wanted_layout_ = std::move(layout);
    post_topology_locked();
    return 0;
}

int SessionLibrary::test_script_cursor_shape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA* shape) {
    if (!shape) return -502;
    if (shape->length > kMaxCursorBytes || (shape->length > 0 && !shape->data)) return -501;
    CursorShape copy;
    copy.record = *shape;
    copy.data.assign(shape->data, shape->data + shape->length);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    post_cursor_shape_locked(copy);
    return 0;
}

int SessionLibrary::test_script_cursor_visibility(int visible) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY, visible ? 1u : 0u, 0, 0);
    return 0;
}

int SessionLibrary::test_script_cursor_location(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION, 0, x, y);
    return 0;
}

int SessionLibrary::test_script_keyboard_state(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state) {
    if (!state) return -502;
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA copy = *state;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    if (copy.lock_state_valid) lock_state_ = copy.lock_state;
    post_keyboard_record_locked(copy);
    return 0;
}

int SessionLibrary::test_script_performance(int32_t status) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    performance_scripted_ = true;
    performance_ = status;
    post_performance_locked();
    return 0;
}

int SessionLibrary::test_script_kmp(int32_t mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return -503;
    post_kmp_locked(mode);
    return 0;
}

int SessionLibrary::test_script_statistic(uint32_t id, uint32_t value, bool readable) {
    if (id >= 5) return -501;
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[id] = ScriptedStatistic{true, readable, value};
    return 0;
}

int SessionLibrary::test_force_version(eVORIX_TEST_INTERFACE iface, int version) {
    const int i = static_cast<int>(iface);
    if (i < 0 || i >= 5) return -501;
    std::lock_guard<std::mutex> lock(mutex_);
    versions_[static_cast<size_t>(i)] = version;
    return 0;
}

int SessionLibrary::test_connection_state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

}  // namespace vorix_standin
