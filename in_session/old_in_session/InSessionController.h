#pragma once

#include "in_session/controller/IInSessionManager.h"
#include "in_session/old_in_session/ClientCmd.h"
#include "in_session/old_in_session/KeyboardStateV1.h"
#include "vorix_client.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ISessionLibrary;
class InSessionGui;
class InSessionView;
class PervasiveSessionData;

// One session phase on the older path: the controller makes the session
// library's calls itself, through the wrapper's plain pass-through
// (ISessionLibrary), with static callbacks that take it as context, and
// shows the session in InSessionGui's windows inside the view's own loop.
//
// Threads: initialize, run_session and the GUI's callbacks (buffer, mouse,
// key, close, change of displays) run on the GUI thread; the library's
// callbacks run on its threads and reach the GUI only through its queued
// operations. m_stateLock guards the display list, the layout and the flags
// and is never held across a call into the library or the GUI.
class InSessionController : public IInSessionController
{
public:
    // library: the run's session-library wrapper, which ends the library.
    InSessionController(PervasiveSessionData& data, const std::string& applicationName,
                        std::shared_ptr<ISessionLibrary> library);
    ~InSessionController() override;

    bool initialize(const std::string& usbList, bool usbDisabled) override;
    void run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* altTargets,
                     sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> logLevel, bool useSmartCard,
                     bool windowed, bool showMultimonitor, const std::string& title, bool brokerSession) override;

    // Registered with the session library.
    static void s_handle_vorix_connection_status(int connected, eHALV_DISCONNECT_CAUSE cause, void* context);
    static void s_handle_vorix_kbd_status_event(sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state, void* context);
    static void s_handle_topology_change(unsigned count, sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* entries,
                                         void* context);
    static void s_handle_cursor_event(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data,
                                      void* context);
    static void s_handle_vorix_display_refresh(int index, int x, int y, int width, int height, void* context);
    static bool s_handle_client_command(ClientCmd::eCmd command, void* context);

    void handle_vorix_connection_status(int connected, eHALV_DISCONNECT_CAUSE cause);
    void handle_vorix_kbd_status_event(const sHALV_VORIX_CLIENT_API_KBD_STATE_DATA* state);
    void handle_topology_change(unsigned count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* entries);
    void handle_cursor_event(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data);
    void handle_vorix_display_refresh(int index, int x, int y, int width, int height);

    // Bound into the GUI (GUI thread).
    void handle_change_num_displays(int count, bool multi);
    void handle_close_event(int index);
    void handle_buffer_event(int index, void* buffer, unsigned width, unsigned height, unsigned stride);
    void handle_mouse_event(int x, int y, int wheel, unsigned buttons);
    void handle_key_event(unsigned scanCode, char down);

    void handle_smartcard_removal_event(std::string& reason);
    bool handle_client_command(ClientCmd::eCmd command);

    // The mouse position the library receives for a position in the local
    // layout, given the host's layout; before any layout it passes unchanged.
    struct HostLayout
    {
        int64_t left = 0, top = 0, width = 0, height = 0;
    };
    static int32_t scale_to_host(int position, int64_t origin, int64_t extent);

private:
    using Display = sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY;

    void populate_client_topology(int max);
    void sendTopology();
    void create_background_windows();
    void bindGuiCallbacks();
    void showConnectedStatus();
    void showDisconnectMessage(int cause);
    void endLibraryCallbacks();

    // Counts a library callback running in this controller; refuses one
    // arriving once the controller has stopped taking them.
    class CallbackScope
    {
    public:
        explicit CallbackScope(void* context);
        ~CallbackScope();
        InSessionController* controller() const { return m_controller; }

    private:
        InSessionController* m_controller = nullptr;
    };

    InSessionGui* m_gui = nullptr;
    PervasiveSessionData& m_data;
    std::shared_ptr<ISessionLibrary> m_library;

    mutable std::mutex m_stateLock;
    std::vector<Display> m_displays;
    int m_primary = 0;
    HostLayout m_hostLayout;
    bool m_connected = false;
    bool m_singleDisplay = true;
    bool m_directRendering = false;

    KeyboardStateV1 m_keyboard;  // GUI thread only
    std::unique_ptr<ClientCmd> m_command;
    InSessionView* m_inSessionView = nullptr;
    std::string m_applicationName;

    std::mutex m_callbackLock;
    std::condition_variable m_callbacksDone;
    int m_runningCallbacks = 0;
};
