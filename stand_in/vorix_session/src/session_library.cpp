/*
 * Starts and ends the dispatcher and the frame pump, keeps the client's callbacks and layouts,
 * hands display buffers to the registry and answers queries. initialize starts both workers;
 * calling it again while no session exists begins a new phase with fresh layouts and leaves them
 * running. exit takes everything down in a fixed order. Callbacks, layouts and session state are
 * shared with the reports and guarded by m_mutex, while buffers go to m_buffers, which the pump is
 * built on.
 */
#include "stand_in/vorix_session/src/session_library.h"

#include <algorithm>

#include "common/event/include/halv_types.h"
#include "stand_in/vorix_session/src/session_helpers.h"
#include "stand_in/vorix_session/src/standin_log.h"

namespace vorix_standin {
namespace {

// The values are positional, so reordering the fields of sVORIX_TEST_TIMINGS would silently change
// the defaults.
sVORIX_TEST_TIMINGS default_timings() { return sVORIX_TEST_TIMINGS{40, 5000, 1000, 5, 5000}; }

}  // namespace

SessionLibrary& SessionLibrary::instance() {
    static SessionLibrary library;
    return library;
}

// m_buffers is declared before m_pump in the class and so exists when the pump is built on it;
// swapping the two would break that. Members declared after m_pump are not yet constructed when
// the hooks are handed over.
SessionLibrary::SessionLibrary()
    : m_pump(m_buffers, FramePump::Hooks{[this] { return drawing_allowed(); },
                                       [this](int index) { return scene_for(index); },
                                       [this](uint32_t rectangles) { frame_done(rectangles); }}) {
    restore_defaults_locked();
}

// The constructor calls this without the lock, as no other thread can have the object yet;
// test_reset holds m_mutex. Layouts and registrations are left alone.
void SessionLibrary::restore_defaults_locked() {
    m_timings = default_timings();
    m_versions = {2, 1, 1, 1, 1};
    m_scripted = {};
    m_hardware_displays = 0;
    m_hardware_width = m_hardware_height = 0;
    m_performance_scripted = false;
    m_pump.set_mode(FramePump::Mode::changes);
}

// ------------------------------------------------------------ the library

int SessionLibrary::initialize(const sHALV_VORIX_CLIENT_INIT_DATA* init) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The layouts can't be replaced under a running session.
    if (m_session) return HALV_ERR_WRONG_STATE;
    bool usb_disabled = false;
    Layout layout;
    if (init) {
        usb_disabled = init->usb_disable && init->usb_disable->disabled != 0;
        if (init->display_init && init->display_init->count > 0) {
            // Everything is read into locals first, so a refused layout leaves the settings of the
            // previous phase in place.
            const int rc = copy_layout(init->display_init->count, init->display_init->displays, layout);
            if (rc != 0) {
                log_line(1, "Initialize: the local layout of %u display(s) is not usable",
                         init->display_init->count);
                return rc;
            }
        }
    }
    m_usb_disabled = usb_disabled;
    m_local_layout = std::move(layout);
    // Clearing both makes the new local layout count until the client or a test sets another; if
    // that is empty too, the default display is used.
    m_wanted_layout.clear();
    m_client_layout.clear();
    log_line(2, "Initialize: USB %s, %zu local display(s)%s", m_usb_disabled ? "disabled" : "enabled",
             m_local_layout.size(), m_initialized ? " (new phase)" : "");
    // A new phase keeps the running threads. The frame interval is read from m_timings just at
    // this start; later changes reach the pump through test_set_timings.
    if (!m_initialized) {
        m_initialized = true;
        m_dispatcher.start();
        m_pump.start(milliseconds(m_timings.frame_interval_ms));
    }
    return 0;
}

int SessionLibrary::exit() {
    // Refused on the dispatcher's or the pump's own thread, before any state changes, because the
    // steps below stop those very threads.
    if (m_dispatcher.on_own_thread() || m_pump.on_own_thread()) return HALV_ERR_WRONG_STATE;
    std::thread session_thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialized) return 0;
        if (m_session_stop) m_session_stop->signal();
        m_session = 0;
        m_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
        m_kmp_active = false;
        m_link.reset();
        m_session_stop.reset();
        // The thread is moved out so that the join happens after m_mutex is released. Reports take
        // that mutex in current(), so waiting for other threads while holding it could deadlock.
        session_thread = std::move(m_session_thread);
        m_initialized = false;
        // A report still queued reads its registration when it runs, finds a null function and
        // calls nothing.
        m_kmp_cb = {};
        m_connection_v2_cb = {};
        m_connection_cb = {};
        m_keyboard_cb = {};
        m_topology_cb = {};
        m_cursor_cb = {};
        m_performance_cb = {};
    }
    if (session_thread.joinable()) session_thread.join();
    // The pump is stopped before the buffers are removed, and no lock is held during these steps.
    m_pump.stop();
    m_dispatcher.stop();
    m_buffers.remove_all();
    log_line(2, "Exit: the library has ended");
    return 0;
}

// The simulated host has no USB devices; the call log keeps the request.
int SessionLibrary::set_usb_enable(bool) { return 0; }

// ------------------------------------------------------------ registrations

#define VORIX_STANDIN_REGISTER(member)             \
    std::lock_guard<std::mutex> lock(m_mutex);      \
    member.fn = fn;                                \
    member.context = fn ? context : nullptr;       \
    return 0

// The macro is the whole function body, including the return. A null fn unregisters and drops the
// context with it. A report that has already copied the old registration through current() may
// still call it after this returns, so the old context must outlive such a call.
int SessionLibrary::register_kmp(HALV_VORIX_KMP_ACTIVE_CBACK fn, void* context) { VORIX_STANDIN_REGISTER(m_kmp_cb); }
int SessionLibrary::register_connection_v2(HALV_VORIX_CONNECTION_CBACK_V2 fn, void* context) {
    VORIX_STANDIN_REGISTER(m_connection_v2_cb);
}
int SessionLibrary::register_connection(HALV_VORIX_CONNECTION_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(m_connection_cb);
}
int SessionLibrary::register_keyboard_state(HALV_VORIX_KBD_STATE_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(m_keyboard_cb);
}
int SessionLibrary::register_topology(HALV_VORIX_TOPOLOGY_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(m_topology_cb);
}
int SessionLibrary::register_cursor(HALV_VORIX_CURSOR_CBACK fn, void* context) { VORIX_STANDIN_REGISTER(m_cursor_cb); }
int SessionLibrary::register_performance(HALV_VORIX_PERFORMANCE_CBACK fn, void* context) {
    VORIX_STANDIN_REGISTER(m_performance_cb);
}

#undef VORIX_STANDIN_REGISTER

// ------------------------------------------------------------ display

int SessionLibrary::set_display_buffer(int index, void* pixels, int width, int height, int stride,
                                       HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context) {
    BufferRegistration registration;
    registration.pixels = pixels;
    registration.width = width;
    registration.height = height;
    // A stride of 0 stands for rows without a gap: a width of 1280 gives a stride of 1280.
    registration.stride = stride == 0 ? width : stride;
    registration.refresh = refresh;
    registration.context = context;
    const int rc = m_buffers.put(index, registration);
    if (rc != 0) log_line(1, "SetDisplayBuffer: buffer %d (%dx%d, stride %d) refused (%d)", index, width, height, stride, rc);
    return rc;
}

int SessionLibrary::set_display_buffer_info(int index, void* buffer, unsigned stride,
                                            HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context) {
    // Taking a buffer back never depends on the layout: once this returns,
    // nothing writes into it.
    if (!buffer) {
        if (index < 0 || index > BufferRegistry::kMaxIndex) return HALV_ERR_INVALID_PARAM;
        m_buffers.remove(index);
        return 0;
    }
    int width = 0, height = 0;
    {
        // The buffer has the size of the display the client last set, not
        // of a (larger) layout a hardware host answers with.
        std::lock_guard<std::mutex> lock(m_mutex);
        const Layout layout = client_layout_locked();
        // The index must name a display of the client's layout, so with a single display just 0 is
        // accepted. Removal above checks against the registry's limit instead.
        if (index < 0 || static_cast<size_t>(index) >= layout.size()) return HALV_ERR_INVALID_PARAM;
        width = layout[static_cast<size_t>(index)].width;
        height = layout[static_cast<size_t>(index)].height;
    }
    // Compared as unsigned, before the casts to int below, so a huge value can't turn negative and
    // slip through.
    if (stride > static_cast<unsigned>(BufferRegistry::kMaxSide) * 4) return HALV_ERR_INVALID_PARAM;
    // The registered width never exceeds the stride: a 1280 wide display with a stride of 1024 is
    // registered as 1024 wide.
    width = std::min(width, static_cast<int>(stride));
    return set_display_buffer(index, buffer, width, height, static_cast<int>(stride), refresh, context);
}

int SessionLibrary::use_direct_render() {
    m_buffers.remove_all();
    return 0;
}

int SessionLibrary::clear_display_buffer(int index) {
    if (index < 0 || index > BufferRegistry::kMaxIndex) return HALV_ERR_INVALID_PARAM;
    m_buffers.remove(index);
    return 0;
}

int SessionLibrary::request_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays,
                                     uint32_t primary) {
    Layout layout;
    const int rc = copy_layout(count, displays, layout);
    if (rc != 0) return rc;
    // Valid values are 0 to count - 1, so two displays allow 0 and 1.
    if (primary >= count) return HALV_ERR_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both layouts start out equal. A scripted topology later replaces m_wanted_layout alone, so
    // buffer sizes still follow what the client asked for.
    m_client_layout = layout;
    m_wanted_layout = std::move(layout);
    // Before the session is up the request is kept; the connection answers it.
    if (input_allowed_locked()) post_topology_locked();
    return 0;
}

// ------------------------------------------------------------ queries

int SessionLibrary::performance_status(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* out) {
    if (!out) return HALV_ERR_NULL_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *out = sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA{sizeof *out, m_performance, {0, 0}};
    return 0;
}

int SessionLibrary::encoder_type() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hardware_displays > 0 ? HALV_VORIX_CLIENT_ENCODER_HARDWARE_HOST : HALV_VORIX_CLIENT_ENCODER_SOFTWARE;
}

// Returns 1 when a value was written. A null pointer, an id above 4 or a statistic scripted as
// unreadable gives 0 and leaves *value untouched. A scripted entry hides the measured one until
// the defaults are restored.
int SessionLibrary::statistic(uint32_t id, uint32_t* value) {
    if (!value || id >= 5) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const ScriptedStatistic& scripted = m_scripted[id];
    if (scripted.scripted) {
        if (!scripted.readable) return 0;
        *value = scripted.value;
        return 1;
    }
    *value = m_measured[id];
    return 1;
}

int SessionLibrary::version(eVORIX_TEST_INTERFACE iface) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int i = static_cast<int>(iface);
    // An interface outside the table reports version 0.
    return (i >= 0 && i < 5) ? m_versions[static_cast<size_t>(i)] : 0;
}

}  // namespace vorix_standin
