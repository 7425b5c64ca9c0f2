#pragma once

#include "session_base/settings/SavedConnectionInfo.h"

#include <string>
#include <vector>

// The last login the user made: user name, then domain.
struct domain_login_details
{
    std::string username;
    std::string domain;
};

// The per-user settings store. Every call opens the store, reads or writes a
// few keys and closes it again, so nothing is cached and a change made
// through one instance is seen by every other one at its next call. Values
// are read strictly (SettingsFile): one that does not parse or is out of
// range is logged and reads as its default.
// Call it from the main thread only.
class SettingsManager
{
public:
    // Organisation and application names of the stores.
    static const char* const kOrganisation;       // "Halvane"
    static const char* const kClientApplication;  // "Halvane Vorix Client"
    static const char* const kConnectionInfoApplication;  // "Vorix Client Connection Info"

    static constexpr int kDefaultReconnectTimeoutMs = 10000;
    static constexpr int kMaxMruServers = 5;
    static constexpr int kMaxSavedConnections = 100;

    // Moves recent addresses and logins of the older layout into the
    // connection-info store and seeds the window size.
    SettingsManager();

    // Feature switches (integers in the store; non-zero means on).
    bool restrict_to_direct_connect() const;
    bool zembra_kelm_enabled() const;
    bool hardhost_connection_enabled() const;
    bool vorix_connection_manager_enabled() const;
    bool remapCommandToControl() const;

    // Sign-in window state.
    bool pre_session_fullscreen() const;
    void saveWindowMaximizeState(bool maximised);

    // Reconnection poll time in milliseconds. A stored value of 0 or less is
    // logged and replaced by the default.
    int pelta_reconnect_timeout_ms() const;

    // Certificate security mode 0..2 from user resp. system scope; -1 when
    // unset or invalid. The user-scope read never falls back to system scope.
    int user_security_level() const;
    int system_security_level() const;
    // Why the certificate security mode in force cannot be known, or empty:
    // the system-wide file, or (when that sets no mode) the user's, exists
    // and its mode is not in what could be read of it. A weaker mode must
    // then not be taken in its place.
    std::string security_mode_unknown() const;

    // The PKCS#11 module a smart card is opened through: "smartcard_module",
    // system scope before user scope, an absolute path to an existing file.
    // Any other value is logged and taken as absent; empty means p11-kit's
    // proxy, which loads every module the system registers.
    std::string smartcard_module() const;

    std::vector<std::string> mru_server_list() const;
    void set_mru_server_list(const std::vector<std::string>& servers);

    domain_login_details mru_domain_login_details() const;
    void set_mru_domain_login_details(const domain_login_details& details);

    // Size and maximised state of the session window. Outputs are left
    // unchanged when nothing usable is stored.
    void readWindowSize(int& width, int& height, bool& maximised) const;
    void writeWindowSize(int width, int height, bool maximised);

    // At most kMaxSavedConnections entries, the first ones stored.
    std::vector<SavedConnectionInfo> get_saved_connection_info(const char* application) const;

    enum class KnownConnection
    {
        Replace,  // an entry of that name is overwritten
        Keep      // an entry of that name stays as it is
    };
    // Stores entry in the saved connections of the connection-info store, in
    // place of the one named name or after the others when none is. The
    // list keeps at most kMaxSavedConnections entries.
    //
    // This and remove_saved_connection change the list as it is in the file
    // at that moment, under a lock file that other processes of ours honour
    // too, so an entry another client saved meanwhile is kept. False, and
    // logged, when the file could not be written.
    bool insert_or_update_saved_connection(const SavedConnectionInfo& entry, const std::string& name,
                                           KnownConnection known);
    // Removes the first entry named name; left receives the list as stored
    // afterwards.
    bool remove_saved_connection(const std::string& name, std::vector<SavedConnectionInfo>& left);
};
