/*
 * Fills a sign-in's start-up record one field at a time; each setter overwrites its field
 * unchecked and returns the same object, so calls chain in any order and the last one for a field
 * wins.
 */
#include "pre_session/controller/PreSessionOptions.h"

PreSessionOptions& PreSessionOptions::initSecurityMode(Security::Modes mode)
{
    security_mode = mode;
    return *this;
}

PreSessionOptions& PreSessionOptions::initUseSmartCard(bool use)
{
    use_smartcard = use;
    return *this;
}

PreSessionOptions& PreSessionOptions::initIsDirectConnection(bool direct)
{
    direct_connection = direct;
    return *this;
}

PreSessionOptions& PreSessionOptions::initSmartCardPin(std::shared_ptr<SecretString> pin)
{
    // Takes over the caller's reference, not the secret: other holders of the pointer still see
    // the same buffer. A null pointer leaves the record without a PIN.
    smartcard_pin = std::move(pin);
    return *this;
}

PreSessionOptions& PreSessionOptions::initSmartCardPin(std::string_view pin)
{
    // Each call makes a new SecretString, so two records given the same text here do not share
    // one, whereas copies of one record do.
    return initSmartCardPin(std::make_shared<SecretString>(pin));
}

PreSessionOptions& PreSessionOptions::initServerUrl(const std::string& url)
{
    server_url = url;
    return *this;
}

PreSessionOptions& PreSessionOptions::initUserName(const std::string& user)
{
    user_name = user;
    return *this;
}

PreSessionOptions& PreSessionOptions::initPassWord(const std::string& new_password)
{
    // The parameter cannot be called password as in the header, since it would hide the field.
    password = new_password;
    return *this;
}

PreSessionOptions& PreSessionOptions::initDomain(const std::string& new_domain)
{
    domain = new_domain;
    return *this;
}

PreSessionOptions& PreSessionOptions::initDesktopName(const std::string& name)
{
    desktop_name = name;
    return *this;
}

PreSessionOptions& PreSessionOptions::initDesktopId(const std::string& id)
{
    desktop_id = id;
    return *this;
}

PreSessionOptions& PreSessionOptions::initBrokerVersion(const std::string& version)
{
    broker_version = version;
    return *this;
}

PreSessionOptions& PreSessionOptions::initLanguage(const std::string& new_language)
{
    language = new_language;
    return *this;
}

PreSessionOptions& PreSessionOptions::initEmulateOauth(bool emulate)
{
    // Leaves oauth_enabled untouched; the two flags are set independently.
    emulate_oauth = emulate;
    return *this;
}

PreSessionOptions& PreSessionOptions::initOauthEnabled(bool enabled)
{
    oauth_enabled = enabled;
    return *this;
}

PreSessionOptions& PreSessionOptions::initViewWindowed(bool windowed)
{
    view_windowed = windowed;
    return *this;
}

PreSessionOptions& PreSessionOptions::initShowSavedConnections(bool show)
{
    show_saved_connections = show;
    return *this;
}

PreSessionOptions& PreSessionOptions::initAcceptDisclaimer(bool accept)
{
    // Stays false unless this is called, like the other flags.
    accept_disclaimer = accept;
    return *this;
}
