#include "session_base/settings/SettingsManager.h"

#include "session_base/log/ClientLog.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

const char* const SettingsManager::kOrganisation = "Halvane";
const char* const SettingsManager::kClientApplication = "Halvane Vorix Client";
const char* const SettingsManager::kConnectionInfoApplication = "Vorix Client Connection Info";

namespace {

constexpr int kSuspiciousReconnectTimeoutMs = 60000;

const char* const kMruServersKey = "mru_connection_servers";
const char* const kMruLoginKey = "mru_domain_login_details";
const char* const kWindowSizeKey = "window_size";
const char* const kSecurityModeKey = "security_mode";
const char* const kConnectionArray = "connection";
const char* const kConnectionInfoKey = "info";
constexpr int kSavedConnectionFields = 6;
// A seventh field, written since sign-in by smart card: "1" when the
// connection signs in with the card. Older entries have six fields.
constexpr int kSmartcardField = 6;

// Every store is opened in user scope without fallbacks: a user-scope read
// must never pick up the organisation-wide or the system-wide file.
std::unique_ptr<QSettings> open_user_store(const char* application)
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                SettingsManager::kOrganisation, application);
    settings->setFallbacksEnabled(false);
    return settings;
}

std::unique_ptr<QSettings> open_system_store(const char* application)
{
    auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                                SettingsManager::kOrganisation, application);
    settings->setFallbacksEnabled(false);
    return settings;
}

int read_client_int(const char* key, int default_value)
{
    return open_user_store(SettingsManager::kClientApplication)->value(key, default_value).toInt();
}

int valid_security_mode_or_unset(int mode)
{
    return (mode >= 0 && mode <= 2) ? mode : -1;
}

QStringList to_qt_list(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

void move_key_to_connection_info(const char* key)
{
    auto client = open_user_store(SettingsManager::kClientApplication);
    if (!client->contains(key))
        return;
    open_user_store(SettingsManager::kConnectionInfoApplication)->setValue(key, client->value(key));
    client->remove(key);
}

}  // namespace

SettingsManager::SettingsManager()
{
    move_key_to_connection_info(kMruServersKey);
    move_key_to_connection_info(kMruLoginKey);
    auto info = open_user_store(kConnectionInfoApplication);
    if (!info->contains(kWindowSizeKey))
        info->setValue(kWindowSizeKey, QStringList{"800", "600"});
}

bool SettingsManager::restrict_to_direct_connect() const
{
    return read_client_int("enable_direct_connect_only", 0) != 0;
}

bool SettingsManager::zembra_kelm_enabled() const
{
    return read_client_int("enable_zembra_kelm", 0) != 0;
}

bool SettingsManager::hardhost_connection_enabled() const
{
    return read_client_int("enable_hardhost_direct_connect", 1) != 0;
}

bool SettingsManager::vorix_connection_manager_enabled() const
{
    return read_client_int("enable_vorix_connection_manager", 1) != 0;
}

bool SettingsManager::remapCommandToControl() const
{
    return read_client_int("remap_cmd_to_ctrl", 1) != 0;
}

bool SettingsManager::pre_session_fullscreen() const
{
    return read_client_int("start_windowed", 0) == 0;
}

void SettingsManager::saveWindowMaximizeState(bool maximised)
{
    open_user_store(kClientApplication)->setValue("start_windowed", maximised ? 0 : 1);
}

int SettingsManager::pelta_reconnect_timeout_ms() const
{
    const int timeout = read_client_int("reconnect_timeout_ms", kDefaultReconnectTimeoutMs);
    if (timeout > kSuspiciousReconnectTimeoutMs) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_OK, "Suspiciously large poll time for reconnect_poll_wait_ms: %d", timeout);
        return timeout;
    }
    if (timeout <= 0) {
        // A bad stored value must not end the program; the default is safe.
        client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, HALV_ERR_INVALID_PARAM, "Invalid poll time for reconnect_poll_wait_ms: %d", timeout);
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_OK, "Using the default reconnect poll time of %d ms instead", kDefaultReconnectTimeoutMs);
        return kDefaultReconnectTimeoutMs;
    }
    return timeout;
}

int SettingsManager::user_security_level() const
{
    return valid_security_mode_or_unset(
        open_user_store(kClientApplication)->value(kSecurityModeKey, -1).toInt());
}

int SettingsManager::system_security_level() const
{
    return valid_security_mode_or_unset(
        open_system_store(kClientApplication)->value(kSecurityModeKey, -1).toInt());
}

namespace {

// The module path of one scope: absent, or an absolute path to a file.
std::string module_path_of(QSettings& store, const char* scope)
{
    const char* const key = "smartcard_module";
    if (!store.contains(key))
        return std::string();
    const QVariant value = store.value(key);
    const QString path = value.typeId() == QMetaType::QString ? value.toString() : QString();
    const QFileInfo file(path);
    if (path.isEmpty() || path.size() > 4096 || !file.isAbsolute() || !file.isFile()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The %s setting smartcard_module is not an absolute path to an existing file; p11-kit's proxy "
                   "module is used",
                   scope);
        return std::string();
    }
    return path.toStdString();
}

}  // namespace

std::string SettingsManager::smartcard_module() const
{
    const std::string system = module_path_of(*open_system_store(kClientApplication), "system");
    if (!system.empty())
        return system;
    return module_path_of(*open_user_store(kClientApplication), "user");
}

std::vector<std::string> SettingsManager::mru_server_list() const
{
    const QStringList stored = open_user_store(kConnectionInfoApplication)->value(kMruServersKey).toStringList();
    client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s: out_servers has %d elements.", "mru_server_list", int(stored.size()));
    std::vector<std::string> servers;
    for (const QString& server : stored) {
        servers.push_back(server.toStdString());
        client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s :    %s", "mru_server_list", servers.back().c_str());
    }
    if (servers.size() > std::size_t(kMaxMruServers))
        servers.resize(kMaxMruServers);
    return servers;
}

void SettingsManager::set_mru_server_list(const std::vector<std::string>& servers)
{
    client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s: in_servers has %d elements", "set_mru_server_list", int(servers.size()));
    QStringList kept;
    const std::size_t count = std::min(servers.size(), std::size_t(kMaxMruServers));
    for (std::size_t i = 0; i < count; ++i) {
        kept.append(QString::fromStdString(servers[i]));
        client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s:     %s", "set_mru_server_list", servers[i].c_str());
    }
    open_user_store(kConnectionInfoApplication)->setValue(kMruServersKey, kept);
}

domain_login_details SettingsManager::mru_domain_login_details() const
{
    const QStringList stored = open_user_store(kConnectionInfoApplication)->value(kMruLoginKey).toStringList();
    client_log(HALV_EVENT_CAT_ALL, kLogInfo, HALV_OK, "%s: : out_details has %d elements.", "mru_domain_login_details", int(stored.size()));
    domain_login_details details;
    if (stored.size() >= 2) {
        details.username = stored.at(0).toStdString();
        details.domain = stored.at(1).toStdString();
    }
    return details;
}

void SettingsManager::set_mru_domain_login_details(const domain_login_details& details)
{
    open_user_store(kConnectionInfoApplication)->setValue(kMruLoginKey, to_qt_list({details.username, details.domain}));
}

void SettingsManager::readWindowSize(int& width, int& height, bool& maximised) const
{
    const QStringList stored = open_user_store(kConnectionInfoApplication)->value(kWindowSizeKey).toStringList();
    if (stored.size() < 2)
        return;
    width = stored.at(0).toInt();
    height = stored.at(1).toInt();
    if (stored.size() == 5)
        maximised = stored.at(2).toInt() != 0;
    client_log(HALV_EVENT_CAT_ALL, kLogCritical, HALV_OK, "readWindowSize: %d x %d", width, height);
}

void SettingsManager::writeWindowSize(int width, int height, bool maximised)
{
    // A list that carries only a size (a fresh user's) reads as not
    // maximised wherever it is read, so it compares as such: a full-screen
    // session of that size is stored, and the next one starts full screen.
    int stored_width = -1;
    int stored_height = -1;
    bool stored_maximised = false;
    readWindowSize(stored_width, stored_height, stored_maximised);
    if (stored_width == width && stored_height == height && stored_maximised == maximised)
        return;
    client_log(HALV_EVENT_CAT_ALL, kLogCritical, HALV_OK, "writeWindowSize: %d x %d", width, height);
    open_user_store(kConnectionInfoApplication)
        ->setValue(kWindowSizeKey, QStringList{QString::number(width), QString::number(height),
                                               maximised ? "1" : "0", "0", "0"});
}

std::vector<SavedConnectionInfo> SettingsManager::get_saved_connection_info(const char* application) const
{
    auto store = open_user_store(application);
    std::vector<SavedConnectionInfo> connections;
    const int count = store->beginReadArray(kConnectionArray);
    for (int i = 0; i < count; ++i) {
        store->setArrayIndex(i);
        const QStringList info = store->value(kConnectionInfoKey).toStringList();
        if (info.size() < kSavedConnectionFields)
            continue;
        SavedConnectionInfo entry(info.at(0).toStdString(), info.at(1).toStdString(),
                                  info.at(2).toStdString(), info.at(3).toStdString(),
                                  info.at(4).toStdString(), info.at(5).toInt());
        if (entry.connection_name.empty() || entry.connection_name.front() == ' ')
            continue;
        if (info.size() > kSmartcardField) {
            const QString card = info.at(kSmartcardField);
            entry.uses_smartcard = card == "1";
            if (card != "1" && card != "0")
                client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                           "Saved connection %d: the smart-card field is neither 0 nor 1; taken as 0", i);
        }
        connections.push_back(std::move(entry));
    }
    store->endArray();
    return connections;
}

void SettingsManager::save_connection_info(std::vector<SavedConnectionInfo>& connections, const char* application)
{
    auto store = open_user_store(application);
    store->remove(kConnectionArray);
    store->beginWriteArray(kConnectionArray);
    const std::size_t count = std::min(connections.size(), std::size_t(kMaxSavedConnections));
    for (std::size_t i = 0; i < count; ++i) {
        const SavedConnectionInfo& entry = connections[i];
        store->setArrayIndex(int(i));
        store->setValue(kConnectionInfoKey,
                        to_qt_list({entry.connection_name, entry.server_url, entry.user_name, entry.domain,
                                    entry.desktop_id, std::to_string(entry.connection_type),
                                    entry.uses_smartcard ? "1" : "0"}));
    }
    store->endArray();
}

void SettingsManager::insert_or_update_saved_connection(const SavedConnectionInfo& entry, const std::string& name,
                                                        KnownConnection known)
{
    std::vector<SavedConnectionInfo> stored = get_saved_connection_info(kConnectionInfoApplication);
    auto found = std::find_if(stored.begin(), stored.end(),
                              [&name](const SavedConnectionInfo& info) { return info.connection_name == name; });
    if (found == stored.end())
        stored.push_back(entry);
    else if (known == KnownConnection::Keep)
        return;
    else
        *found = entry;
    save_connection_info(stored, kConnectionInfoApplication);
}
