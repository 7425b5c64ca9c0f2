#pragma once

#include "client/IInSessionManager.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// The in-session phase of this build: it has no session windows. It hands
// the target to the session library, waits until the library reports the
// session's end (or the scheduled end comes) and reports the cause.
class MinimalInSessionManager : public IInSessionManager
{
public:
    MinimalInSessionManager(PervasiveSessionData& data, const InSessionWindowOptions& windows);
    ~MinimalInSessionManager() override;

    void scheduleDisconnect(int seconds) override;
    void suppressCursorWarp() override {}
    void allowFocusStealing() override {}
    void sendRelativeMouseOnMMB() override {}
    bool initialize(const std::string& usb_list_file, bool usb_disabled) override;
    void runSession(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                    sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level, bool use_smart_card,
                    bool brokered, bool usb_permitted) override;
    bool isApplicationClosing() const override { return false; }
    int getDisconnectCause() const override;

    // Ends the session library once, after the last session of the process.
    static void shutdownSessionLibrary();

private:
    static void onConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause,
                                  void* context);
    void waitForSessionEnd();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
    int m_cause = 0;
    std::optional<std::chrono::steady_clock::time_point> m_disconnect_at;
};
