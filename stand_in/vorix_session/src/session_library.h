// The stand-in session library: one per process, behind the Vorix_* calls.
// It keeps the session state, reaches the session target over TCP on a
// session thread, and reports everything through its report thread
// (Dispatcher) in the order the host would: never inside a client call.
// The frame pump draws into the registered display buffers.
//
// Its members are spread over files by concern: session_library.cpp (the
// library, registrations, display buffers, queries), session_thread.cpp
// (connecting, the session thread, reconnection), session_reports.cpp (the
// reports on the dispatcher), simulated_host.cpp (input and the frame pump's
// view of the host) and session_test_scripting.cpp (the test-control calls).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stand_in/vorix_session/src/buffer_registry.h"
#include "stand_in/vorix_session/src/dispatcher.h"
#include "stand_in/vorix_session/src/frame_pump.h"
#include "stand_in/vorix_session/src/host_link.h"
#include "stand_in/vorix_session/src/target_address.h"
#include "stand_in/vorix_session/src/wake_pipe.h"
#include "vorix_client.h"
#include "vorix_client_test_control.h"

namespace vorix_standin {

using Layout = std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY>;

class SessionLibrary {
public:
    static SessionLibrary& instance();

    // Library and session.
    int initialize(const sHALV_VORIX_CLIENT_INIT_DATA* init);
    int exit();
    int connect(const sHALV_VORIX_CLIENT_TARGET* target, const sHALV_VORIX_CLIENT_ALT_TARGETS* alternates,
                const sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, bool brokered);
    int disconnect();
    int cancel_reconnection();
    int set_usb_enable(bool enable);

    // Registrations.
    int register_kmp(HALV_VORIX_KMP_ACTIVE_CBACK fn, void* context);
    int register_connection_v2(HALV_VORIX_CONNECTION_CBACK_V2 fn, void* context);
    int register_connection(HALV_VORIX_CONNECTION_CBACK fn, void* context);
    int register_keyboard_state(HALV_VORIX_KBD_STATE_CBACK fn, void* context);
    int register_topology(HALV_VORIX_TOPOLOGY_CBACK fn, void* context);
    int register_cursor(HALV_VORIX_CURSOR_CBACK fn, void* context);
    int register_performance(HALV_VORIX_PERFORMANCE_CBACK fn, void* context);

    // Display.
    int set_display_buffer(int index, void* pixels, int width, int height, int stride,
                           HALV_VORIX_DISPLAY_REFRESH_CBACK refresh, void* context);
    int set_display_buffer_info(int index, void* buffer, unsigned stride, HALV_VORIX_DISPLAY_REFRESH_CBACK refresh,
                                void* context);
    int clear_display_buffer(int index);
    // Direct rendering: no client buffer is written to once this returns.
    int use_direct_render();
    int request_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, uint32_t primary);

    // Input.
    int send_key(uint32_t scan_code, bool down);
    int send_mouse_absolute(int32_t x, int32_t y, int32_t wheel, uint32_t buttons);
    int send_mouse_relative(int32_t dx, int32_t dy, int32_t wheel, uint32_t buttons);

    // Queries.
    int performance_status(sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA* out);
    int encoder_type();
    int statistic(uint32_t id, uint32_t* value);
    int version(eVORIX_TEST_INTERFACE iface);

    // Test control.
    int test_reset();
    int test_get_timings(sVORIX_TEST_TIMINGS* out);
    int test_set_timings(const sVORIX_TEST_TIMINGS* timings);
    int test_set_pump_mode(int32_t mode);
    int test_set_hardware_host(uint32_t count, int32_t width, int32_t height);
    int test_script_state(int32_t state, int32_t cause);
    int test_raw_state(int32_t state, int32_t cause);
    int test_script_topology(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays);
    int test_script_cursor_shape(const sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA* shape);
    int test_script_cursor_visibility(int visible);
    int test_script_cursor_location(int32_t x, int32_t y);
    int test_script_keyboard_state(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state);
    int test_script_performance(int32_t status);
    int test_script_kmp(int32_t mode);
    int test_script_statistic(uint32_t id, uint32_t value, bool readable);
    int test_force_version(eVORIX_TEST_INTERFACE iface, int version);
    int test_connection_state();

private:
    SessionLibrary();

    struct CursorShape {
        sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA record{};
        std::vector<uint8_t> data;
    };
    struct ScriptedStatistic {
        bool scripted = false;
        bool readable = true;
        uint32_t value = 0;
    };
    template <class Fn>
    struct Registration {
        Fn fn = nullptr;
        void* context = nullptr;
    };

    // Session thread.
    void run_session(uint64_t session, TargetAddress address, std::shared_ptr<WakePipe> stop, std::string hello);
    bool session_up(uint64_t session, std::shared_ptr<HostLink> link, bool first);
    bool reconnect(uint64_t session, const TargetAddress& address, const WakePipe& stop, const std::string& hello,
                   std::shared_ptr<HostLink>& link);
    void end_session(uint64_t session, int32_t cause);
    void handle_host_line(uint64_t session, const std::string& line, bool& ended);

    // Reads a registration under m_mutex, for a report about to run.
    template <class Fn>
    Registration<Fn> current(const Registration<Fn>& registration) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return registration;
    }

    // Under m_mutex.
    void finish_session_locked(int32_t cause);
    void post_state_locked(int32_t state, int32_t cause);
    void post_kmp_locked(int32_t mode);
    void post_topology_locked();
    void post_keyboard_state_locked();
    void post_keyboard_record_locked(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state);
    void post_performance_locked();
    void post_cursor_shape_locked(const CursorShape& shape);
    void post_cursor_word_locked(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uint32_t visible, int32_t x, int32_t y);
    Layout answer_layout_locked() const;
    // The layout the client set last (or gave at initialisation).
    Layout client_layout_locked() const;
    bool input_allowed_locked() const {
        return m_state == eHALV_VORIX_CLIENT_STATE_CONNECTED || m_state == eHALV_VORIX_CLIENT_STATE_CONGESTED;
    }
    void send_to_host_locked(const std::string& line);
    void note_typed_key_locked(uint32_t scan_code);

    // Frame pump hooks.
    bool drawing_allowed();
    PatternScene scene_for(int index);
    void frame_done(uint32_t rectangles);

    static CursorShape default_cursor_shape();
    void restore_defaults_locked();

    mutable std::mutex m_mutex;
    Dispatcher m_dispatcher;
    BufferRegistry m_buffers;
    FramePump m_pump;

    bool m_initialized = false;
    bool m_usb_disabled = false;
    Layout m_local_layout;
    Layout m_wanted_layout;
    Layout m_client_layout;  // as the client last set it, not as scripted
    Layout m_host_layout;

    Registration<HALV_VORIX_KMP_ACTIVE_CBACK> m_kmp_cb;
    Registration<HALV_VORIX_CONNECTION_CBACK_V2> m_connection_v2_cb;
    Registration<HALV_VORIX_CONNECTION_CBACK> m_connection_cb;
    Registration<HALV_VORIX_KBD_STATE_CBACK> m_keyboard_cb;
    Registration<HALV_VORIX_TOPOLOGY_CBACK> m_topology_cb;
    Registration<HALV_VORIX_CURSOR_CBACK> m_cursor_cb;
    Registration<HALV_VORIX_PERFORMANCE_CBACK> m_performance_cb;

    // The session: 0 when none. m_state is the last state reported.
    uint64_t m_session = 0;
    uint64_t m_next_session = 1;
    eHALV_VORIX_CLIENT_CONNECT_STATE m_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
    bool m_kmp_active = false;
    std::shared_ptr<WakePipe> m_session_stop;
    std::shared_ptr<HostLink> m_link;
    std::thread m_session_thread;
    sHALV_VORIX_CLIENT_TARGET m_target{};
    sHALV_VORIX_CLIENT_ALT_TARGETS m_alternates{};
    sHALV_VORIX_CLIENT_GATEWAY_TICKET m_ticket{};
    bool m_brokered = false;
    std::chrono::steady_clock::time_point m_connect_started;
    std::chrono::steady_clock::time_point m_connected_at;

    // The simulated host.
    uint8_t m_lock_state = eHALV_VORIX_CLIENT_STATE_UNCONNECTED;
    std::string m_typed;
    bool m_pointer_seen = false;
    int32_t m_pointer_x = 0, m_pointer_y = 0;
    int32_t m_performance = eHALV_VORIX_CLIENT_PERFORMANCE_DISCONNECTED;
    bool m_performance_scripted = false;
    std::chrono::steady_clock::time_point m_performance_changed;
    uint32_t m_hardware_displays = 0;
    int32_t m_hardware_width = 0, m_hardware_height = 0;
    std::array<uint32_t, 5> m_measured{};  // statistics 0 to 4
    bool m_first_image_seen = false;
    std::array<ScriptedStatistic, 5> m_scripted{};
    std::array<int, 5> m_versions{};
    sVORIX_TEST_TIMINGS m_timings{};
};

}  // namespace vorix_standin
