#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "broker_client_utils/SecurityModes.h"
#include "session_base/secret/SecretString.h"

// Start-up choices of one sign-in phase, filled by the session loop from the
// command line and the settings store with chained init* calls:
//
//   PreSessionOptions().initServerUrl(url).initUserName(user).initSecurityMode(mode)
//
// The controller copies every field when the phase starts; later changes to
// the record do not reach a running phase.
class PreSessionOptions
{
public:
    PreSessionOptions& initSecurityMode(Security::Modes mode);
    PreSessionOptions& initUseSmartCard(bool use);
    PreSessionOptions& initIsDirectConnection(bool direct);
    // The PIN given once for the whole process: every record made from it
    // shares the one buffer, and the first card sign-in takes it out.
    PreSessionOptions& initSmartCardPin(std::shared_ptr<SecretString> pin);
    PreSessionOptions& initSmartCardPin(std::string_view pin);
    PreSessionOptions& initServerUrl(const std::string& url);
    PreSessionOptions& initUserName(const std::string& user);
    PreSessionOptions& initPassWord(const std::string& password);
    PreSessionOptions& initDomain(const std::string& domain);
    PreSessionOptions& initDesktopName(const std::string& name);
    PreSessionOptions& initDesktopId(const std::string& id);
    PreSessionOptions& initBrokerVersion(const std::string& version);
    PreSessionOptions& initLanguage(const std::string& language);
    PreSessionOptions& initEmulateOauth(bool emulate);
    PreSessionOptions& initOauthEnabled(bool enabled);
    PreSessionOptions& initViewWindowed(bool windowed);
    PreSessionOptions& initShowSavedConnections(bool show);
    PreSessionOptions& initAcceptDisclaimer(bool accept);

    // Mode 0 connects even when the certificate checks fail, so a record
    // nobody configured must not start there: it checks certificates and
    // asks the user about an unverifiable one.
    Security::Modes security_mode = static_cast<Security::Modes>(1);
    bool use_smartcard = false;
    bool direct_connection = false;
    std::shared_ptr<SecretString> smartcard_pin;
    std::string server_url;
    std::string user_name;
    std::string password;
    std::string domain;
    std::string desktop_name;
    std::string desktop_id;
    std::string broker_version;
    std::string language;
    bool emulate_oauth = false;
    bool oauth_enabled = false;
    bool view_windowed = false;
    bool show_saved_connections = false;
    bool accept_disclaimer = false;
};
