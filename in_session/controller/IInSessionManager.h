#pragma once

#include "vorix_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class BrandingFactory;
class PervasiveSessionData;
class SettingsManager;
class VorixWrapper;

// One in-session phase as the session loop drives it: configure, initialise,
// run the session until it ends, then report how it ended. Made by an
// InSessionManagerFactory once per session and deleted after runSession.
class IInSessionManager
{
public:
    virtual ~IInSessionManager() = default;

    // Ends the session after the given number of seconds; 0 or less arms
    // nothing.
    virtual void scheduleDisconnect(int seconds) = 0;
    virtual void suppressCursorWarp() = 0;
    virtual void allowFocusStealing() = 0;
    virtual void sendRelativeMouseOnMMB() = 0;
    virtual bool initialize(const std::string& usb_list_file, bool usb_disabled) = 0;
    // Hands the records to the session library and returns when the session
    // is over. The records stay valid until it returns.
    virtual void runSession(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                            sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level,
                            bool use_smart_card, bool brokered, bool usb_permitted) = 0;
    // The smart card the session was signed in with left its reader: the
    // session is disconnected. Safe from any thread; the disconnect runs on
    // the manager's own.
    virtual void smartcardRemoved() = 0;
    // True once the user chose to leave the application from the session.
    virtual bool isApplicationClosing() const = 0;
    // The session library's disconnect cause for the session's end.
    virtual int getDisconnectCause() const = 0;
};

// What the loop tells a new in-session phase about its windows.
struct InSessionWindowOptions
{
    bool windowed = false;
    int window_count = 0;
    std::string title;
    bool show_disconnect_dialogs = true;
    bool test_reconnection = false;
};

// What every session phase of a run shares: the session-library wrapper
// (one per run), the brand and the settings store.
struct InSessionResources
{
    std::shared_ptr<VorixWrapper> wrapper;
    const BrandingFactory* branding = nullptr;
    SettingsManager* settings = nullptr;
};

using InSessionManagerFactory = std::function<std::unique_ptr<IInSessionManager>(
    const InSessionResources& resources, PervasiveSessionData& data, const InSessionWindowOptions& windows)>;

// The older in-session controller, chosen with "use-old-in-session".
class IInSessionController
{
public:
    virtual ~IInSessionController() = default;

    virtual bool initialize(const std::string& usb_list_file, bool usb_disabled) = 0;
    virtual void run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                             sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level,
                             bool use_smart_card, bool windowed, bool multimonitor, const std::string& title,
                             bool brokered) = 0;
};

using InSessionControllerFactory = std::function<std::shared_ptr<IInSessionController>(
    const InSessionResources& resources, PervasiveSessionData& data, const std::string& application_name)>;
