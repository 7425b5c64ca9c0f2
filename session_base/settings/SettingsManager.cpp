/*
 * Keeps the client's preferences, recent servers, last login, window size and saved connections in
 * settings files, opening a SettingsFile for each operation. Lists of texts are decoded by
 * position, so the order of their fields is the storage format and has to agree between the
 * reading and the writing function. Changes to the saved connections go through
 * change_saved_connections, which holds a lock file across read, change and write and reports
 * failure. The plain setters set one key and leave it to the end of the SettingsFile to bring it
 * to disk, so their callers are not told of a failed write.
 */
#include "session_base/settings/SettingsManager.h"

#include "session_base/log/ClientLog.h"

#include "session_base/settings/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

const char* const SettingsManager::kOrganisation = "Halvane";
const char* const SettingsManager::kClientApplication = "Halvane Vorix Client";
const char* const SettingsManager::kConnectionInfoApplication = "Vorix Client Connection Info";

namespace {

// A reconnect time above this is logged but still used.
constexpr int kSuspiciousReconnectTimeoutMs = 60000;
// The session window's size as stored; a size beyond what a window system
// takes is not a size this program wrote.
constexpr int kMaxWindowSide = 32767;
// How long a save waits for another process's save of the same list: a
// save takes milliseconds, and the wait runs on the UI thread, so it is
// short; a save that does not get the lock fails.
constexpr int kSaveLockWaitMs = 2000;

// Keys as they stand in files already written; under a changed name the stored value would no
// longer be found.
const char* const kMruServersKey = "mru_connection_servers";
const char* const kMruLoginKey = "mru_domain_login_details";
const char* const kWindowSizeKey = "window_size";
const char* const kSecurityModeKey = "security_mode";
const char* const kConnectionArray = "connection";
const char* const kConnectionInfoKey = "info";
// The fewest fields an entry may have: name, server URL, user name, domain, desktop id and
// connection type, at indexes 0 to 5.
constexpr int kSavedConnectionFields = 6;
// A seventh field, written since sign-in by smart card: "1" when the
// connection signs in with the card. Older entries have six fields.
constexpr int kSmartcardField = 6;
// The card chosen among several; longer than any key a card gives: not read.
constexpr int kSmartcardKeyField = 7;
// Counted in bytes after conversion to std::string, not in QString characters.
constexpr int kMaxSmartcardKeyBytes = 512;

// The full range of int, for keys that set no narrower limits of their own.
constexpr int kAnyInt = std::numeric_limits<int>::min();
constexpr int kAnyIntMax = std::numeric_limits<int>::max();

// Every store is read in its own scope only: a user-scope read never picks
// up the organisation-wide or the system-wide file.
SettingsFile user_store(const char* application, SettingsFile::Access access = SettingsFile::Access::Read)
{
    // A SettingsFile can be neither copied nor moved. Returning the temporary directly builds it
    // in the caller's object; a named local would not compile here.
    return SettingsFile(SettingsFile::Scope::User, application, access);
}

// An absent key and an unusable value both give default_value, so callers cannot tell them apart.
int read_client_int(const char* key, int default_value)
{
    return SettingsFile(SettingsFile::Scope::User, SettingsManager::kClientApplication)
        .integer(key, default_value, kAnyInt, kAnyIntMax);
}

// Gives the stored 0, 1 or 2, else -1: a stored 3 is out of range and comes back as -1. The range
// has to agree with the one security_mode_unknown checks.
int read_security_mode(SettingsFile::Scope scope)
{
    return SettingsFile(scope, SettingsManager::kClientApplication).integer(kSecurityModeKey, -1, 0, 2);
}

QStringList to_qt_list(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const auto& text : texts)
        list.append(QString::fromStdString(text));
    return list;
}

// Moves one list from the client file to the connection-info file, replacing what that file holds
// under the key. The old copy is removed only once sync() has confirmed the new one, so a failed
// write loses nothing and the next SettingsManager tries again.
void move_key_to_connection_info(const char* key)
{
    SettingsFile client(SettingsFile::Scope::User, SettingsManager::kClientApplication, SettingsFile::Access::ReadWrite);
    if (!client.contains(key))
        return;
    SettingsFile info(SettingsFile::Scope::User, SettingsManager::kConnectionInfoApplication,
                      SettingsFile::Access::ReadWrite);
    // Both files must be writable before anything changes. If only the connection-info file were,
    // the old value could not be removed and would be copied over newer ones at each construction.
    if (!client.writer() || !info.writer())
        return;
    info.writer()->setValue(key, client.texts(key));
    if (info.sync())
        client.writer()->remove(key);
}

// Builds the key under which Qt stores a field of an array element. Qt counts elements from 1 in
// the file, so index 0 gives connection/1/info, the same key that setArrayIndex(0) leads to when
// writing.
QString element_key(int index)
{
    return QString::fromLatin1(kConnectionArray) + "/" + QString::number(index + 1) + "/" +
           QString::fromLatin1(kConnectionInfoKey);
}

// Decodes one entry by field position. Too few fields, an empty name or a name starting with a
// space reject the whole entry; a fault in a later field costs only that field: a bad type becomes
// TYPE_UNKNOWN, a bad card flag reads as false, and an overlong card key is left out.
std::optional<SavedConnectionInfo> read_saved_connection(const SettingsFile& store, int index)
{
    const QString key = element_key(index);
    const QStringList info = store.texts(key);
    if (info.size() < kSavedConnectionFields)
        return std::nullopt;
    // parse_integer accepts 64-bit numbers, so the int range is checked before the cast further
    // down: 2147483648 parses, but is treated as unusable instead of being cast to a different
    // number.
    std::optional<std::int64_t> type = SettingsFile::parse_integer(info.at(5));
    if (!type || *type < kAnyInt || *type > kAnyIntMax) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The connection kind of the saved connection %s in %s is '%s', not a whole number; it is "
                   "taken as not yet known",
                   key.toUtf8().constData(), store.path().toUtf8().constData(),
                   SettingsFile::shown_value(info.at(5)).c_str());
        type = SavedConnectionInfo::TYPE_UNKNOWN;
    }
    SavedConnectionInfo entry(info.at(0).toStdString(), info.at(1).toStdString(), info.at(2).toStdString(),
                              info.at(3).toStdString(), info.at(4).toStdString(), static_cast<int>(*type));
    // The emptiness test has to come first, since front() on an empty string is undefined. An
    // entry rejected here is missing from the list that a later change writes back, so it then
    // leaves the file too.
    if (entry.connection_name.empty() || entry.connection_name.front() == ' ')
        return std::nullopt;
    // Index 6 exists from seven fields up; an entry with six keeps what the constructor set.
    if (info.size() > kSmartcardField) {
        const QString& card = info.at(kSmartcardField);
        entry.uses_smartcard = card == "1";
        if (card != "1" && card != "0")
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                       "The smart-card field of the saved connection %s in %s is neither 0 nor 1; taken as 0",
                       key.toUtf8().constData(), store.path().toUtf8().constData());
    }
    if (info.size() > kSmartcardKeyField) {
        const std::string card_key = info.at(kSmartcardKeyField).toStdString();
        // Exactly 512 bytes are still accepted. A longer key is logged by its length only, which
        // keeps its text out of the log.
        if (card_key.size() <= kMaxSmartcardKeyBytes)
            entry.smartcard_key = card_key;
        else
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                       "The smart card of the saved connection %s in %s is named in %zu bytes; it is not used",
                       key.toUtf8().constData(), store.path().toUtf8().constData(), card_key.size());
    }
    return entry;
}

// Reads the elements in stored order and skips those that do not decode, so a position in the
// result need not match the one in the file. The limit applies to the elements tried, not to the
// entries returned: 100 elements with 3 unusable ones give 97 entries.
std::vector<SavedConnectionInfo> read_saved_connections(const SettingsFile& store)
{
    std::vector<SavedConnectionInfo> connections;
    const int count = store.array_size(kConnectionArray, SettingsManager::kMaxSavedConnections);
    for (int i = 0; i < count; ++i) {
        if (std::optional<SavedConnectionInfo> entry = read_saved_connection(store, i))
            connections.push_back(std::move(*entry));
    }
    return connections;
}

// Replaces the whole stored array and syncs at once, so the result tells whether the file now
// holds the list. Call it with the save lock held and with a list read from this same store under
// that lock, or another process's entries are overwritten.
bool write_saved_connections(SettingsFile& store, const std::vector<SavedConnectionInfo>& connections)
{
    QSettings* writer = store.writer();
    if (!writer) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The saved connections cannot be written to %s", store.path().toUtf8().constData());
        return false;
    }
    // Clears elements that a shorter list would not overwrite: going from three entries to two,
    // the old connection/3/info would otherwise stay in the file.
    writer->remove(kConnectionArray);
    writer->beginWriteArray(kConnectionArray);
    const std::size_t count = std::min(connections.size(), std::size_t(SettingsManager::kMaxSavedConnections));
    for (std::size_t i = 0; i < count; ++i) {
        const SavedConnectionInfo& entry = connections[i];
        writer->setArrayIndex(int(i));
        // This order is the one read_saved_connection decodes by index. The card flag is written
        // for every entry, which keeps index 7 for the card key that may follow.
        std::vector<std::string> fields{entry.connection_name, entry.server_url,
                                        entry.user_name,       entry.domain,
                                        entry.desktop_id,      std::to_string(entry.connection_type),
                                        entry.uses_smartcard ? "1" : "0"};
        // The chosen card only where one was chosen among several: an
        // entry without one reads as it always did.
        if (!entry.smartcard_key.empty())
            fields.push_back(entry.smartcard_key);
        writer->setValue(kConnectionInfoKey, to_qt_list(fields));
    }
    // beginWriteArray was given no size, so Qt works out the element count from the indexes used
    // and stores it when the array is closed. The sync therefore has to come after this call.
    writer->endArray();
    if (!store.sync()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The saved connections could not be written to %s", store.path().toUtf8().constData());
        return false;
    }
    return true;
}

// Runs change on the saved connections as they are in the file now, while
// no other process of ours changes them: the list is read, changed and
// written as a whole, and a save of another process in between would be lost.
bool change_saved_connections(const char* application,
                              const std::function<bool(std::vector<SavedConnectionInfo>&)>& change)
{
    // The path is found without opening the file, because the lock must be held before the store
    // is read; contents read earlier could lack an entry saved in between.
    const QString path = SettingsFile::path_of(SettingsFile::Scope::User, application);
    // QLockFile cannot create its file in a folder that does not exist, so without this a new
    // user's first save would fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Separate from the lock SettingsFile takes for its own writes, since this one must also cover
    // the read. It is declared before store and so is released after store has been closed.
    QLockFile lock(path + ".save-lock");
    if (!SettingsFile::take_lock(lock, kSaveLockWaitMs)) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The saved connections in %s are not written: another save holds %s (error %d)",
                   path.toUtf8().constData(), (path + ".save-lock").toUtf8().constData(), int(lock.error()));
        return false;
    }
    SettingsFile store(SettingsFile::Scope::User, application, SettingsFile::Access::ReadWrite);
    std::vector<SavedConnectionInfo> connections = read_saved_connections(store);
    // A change that returns false wants nothing written; that counts as success.
    if (!change(connections))
        return true;
    return write_saved_connections(store, connections);
}

// The three items of a stored window size, each checked; nothing when any is
// unusable.
struct StoredWindowSize
{
    int width;
    int height;
    // Empty when the stored list carries no state, so that the reader can keep its own value.
    std::optional<bool> maximised;
};

// The caller must have checked that index exists, as at() requires it. The limits are compared in
// 64 bits before the value is narrowed to int.
std::optional<int> window_item(const QStringList& stored, int index, int min, int max)
{
    const std::optional<std::int64_t> value = SettingsFile::parse_integer(stored.at(index));
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Takes a list of two or more items, and reads a state only from a list of exactly five. For
// example, 800, 600 gives a size without a state; 1024, 768, 1, 0, 0 gives that size maximised; 0,
// 600 is logged and refused. Fewer than two items, as with an absent key, give nothing without a
// log line.
std::optional<StoredWindowSize> read_window_size(const SettingsFile& store)
{
    const QStringList stored = store.texts(kWindowSizeKey);
    if (stored.size() < 2)
        return std::nullopt;
    const std::optional<int> width = window_item(stored, 0, 1, kMaxWindowSide);
    const std::optional<int> height = window_item(stored, 1, 1, kMaxWindowSide);
    std::optional<int> maximised;
    if (stored.size() == 5)
        maximised = window_item(stored, 2, kAnyInt, kAnyIntMax);
    // A bad third item rejects a good width and height as well: the value is used as a whole or
    // not at all.
    if (!width || !height || (stored.size() == 5 && !maximised)) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "The setting %s in %s holds '%s', which is not a window size (width and height from 1 to %d, "
                   "then whole numbers); it is ignored as if absent",
                   kWindowSizeKey, store.path().toUtf8().constData(), SettingsFile::shown_value(stored).c_str(),
                   kMaxWindowSide);
        return std::nullopt;
    }
    StoredWindowSize size{*width, *height, std::nullopt};
    // Any non-zero number counts as maximised, although writeWindowSize stores only 0 or 1.
    if (maximised)
        size.maximised = *maximised != 0;
    return size;
}

}  // namespace

// The moves come first because each opens the connection-info file for writing by itself; they
// must be done with it before info is opened for writing here.
SettingsManager::SettingsManager()
{
    move_key_to_connection_info(kMruServersKey);
    move_key_to_connection_info(kMruLoginKey);
    SettingsFile info = user_store(kConnectionInfoApplication, SettingsFile::Access::ReadWrite);
    // Only a missing key is seeded; a stored value that does not read as a size is left in place.
    // The seed has two items, so it says nothing about the maximised state.
    if (!info.contains(kWindowSizeKey) && info.writer())
        info.writer()->setValue(kWindowSizeKey, QStringList{"800", "600"});
}

// Off unless a non-zero whole number is stored. The word true is not a number, so it also reads as
// off.
bool SettingsManager::restrict_to_direct_connect() const
{
    return read_client_int("enable_direct_connect_only", 0) != 0;
}

bool SettingsManager::zembra_kelm_enabled() const
{
    return read_client_int("enable_zembra_kelm", 0) != 0;
}

// On unless the store holds 0, since an absent or unusable value reads as 1. The next two switches
// have the same default.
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

// The stored key means the opposite of the answer: start_windowed absent or 0 gives true, any
// other number false. saveWindowMaximizeState inverts it in the same way when storing.
bool SettingsManager::pre_session_fullscreen() const
{
    return read_client_int("start_windowed", 0) == 0;
}

void SettingsManager::saveWindowMaximizeState(bool maximised)
{
    SettingsFile client = user_store(kClientApplication, SettingsFile::Access::ReadWrite);
    // There is no writer when the file cannot be written; the state is then simply not remembered.
    if (QSettings* writer = client.writer())
        writer->setValue("start_windowed", maximised ? 0 : 1);
}

// With the present constants, 1 to 60000 is returned as stored, 60001 and above is logged and
// still returned, and 0 or less is logged and replaced by 10000. Text that is no number has
// already become the default in read_client_int.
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
    return read_security_mode(SettingsFile::Scope::User);
}

int SettingsManager::system_security_level() const
{
    return read_security_mode(SettingsFile::Scope::System);
}

// Asks the system file first, then the user's, and stops at the first that settles the matter. A
// system mode of 1 gives an empty result without the user's file being opened; an absent system
// file with an unreadable user file gives a text naming the user's file.
std::string SettingsManager::security_mode_unknown() const
{
    for (const SettingsFile::Scope scope : {SettingsFile::Scope::System, SettingsFile::Scope::User}) {
        const SettingsFile file(scope, kClientApplication);
        // Checked before unread(), because a mode found in the part that was read is known even
        // when the rest of the file is not.
        if (file.contains(kSecurityModeKey)) {
            if (file.integer(kSecurityModeKey, 0, 2))
                return std::string();
            continue;  // logged, and counts as absent
        }
        // The key was not seen, but a file not fully read may still set it, so the search must not
        // go on to the next scope. An absent file has no such reason and is passed over.
        if (!file.unread().empty()) {
            return std::string("The ") + (scope == SettingsFile::Scope::System ? "system-wide" : "user") +
                   " settings file " + file.path().toStdString() + " cannot be read (" + file.unread() +
                   "): the certificate security mode it may set is not known";
        }
    }
    return std::string();
}

namespace {

// The module path of one scope: absent, or an absolute path to a file.
std::string module_path_of(const SettingsFile& store, const char* scope)
{
    const QString key = QStringLiteral("smartcard_module");
    // Leaves quietly when the key is unset; an empty result further down has been logged.
    if (!store.contains(key))
        return std::string();
    const QStringList values = store.texts(key);
    // Several values become an empty path, which the test below refuses.
    const QString path = values.size() == 1 ? values.front() : QString();
    const QFileInfo file(path);
    // A relative path is refused since its meaning would depend on the working directory. isFile()
    // follows symbolic links, so a link to a module file is accepted.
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

// The user's file is consulted only when the system scope yields no usable path; a system value
// that fails the checks is logged and then counts as unset.
std::string SettingsManager::smartcard_module() const
{
    const std::string system = module_path_of(SettingsFile(SettingsFile::Scope::System, kClientApplication), "system");
    if (!system.empty())
        return system;
    return module_path_of(user_store(kClientApplication), "user");
}

std::vector<std::string> SettingsManager::mru_server_list() const
{
    const QStringList stored = user_store(kConnectionInfoApplication).texts(kMruServersKey);
    // Logs the count as stored, before the cut to kMaxMruServers below.
    client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s: out_servers has %d elements.", "mru_server_list", int(stored.size()));
    std::vector<std::string> servers;
    for (const QString& server : stored) {
        if (servers.size() == std::size_t(kMaxMruServers))
            break;
        servers.push_back(server.toStdString());
        client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s :    %s", "mru_server_list", servers.back().c_str());
    }
    return servers;
}

// Replaces the stored list with the first kMaxMruServers entries, so the ones to be kept must come
// first: of seven servers, the last two are dropped.
void SettingsManager::set_mru_server_list(const std::vector<std::string>& servers)
{
    client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s: in_servers has %d elements", "set_mru_server_list", int(servers.size()));
    QStringList kept;
    const std::size_t count = std::min(servers.size(), std::size_t(kMaxMruServers));
    for (std::size_t i = 0; i < count; ++i) {
        kept.append(QString::fromStdString(servers[i]));
        client_log(HALV_EVENT_CAT_ALL, kLogDebug, HALV_OK, "%s:     %s", "set_mru_server_list", servers[i].c_str());
    }
    SettingsFile info = user_store(kConnectionInfoApplication, SettingsFile::Access::ReadWrite);
    if (QSettings* writer = info.writer())
        writer->setValue(kMruServersKey, kept);
}

domain_login_details SettingsManager::mru_domain_login_details() const
{
    const QStringList stored = user_store(kConnectionInfoApplication).texts(kMruLoginKey);
    client_log(HALV_EVENT_CAT_ALL, kLogInfo, HALV_OK, "%s: : out_details has %d elements.", "mru_domain_login_details", int(stored.size()));
    domain_login_details details;
    // Both items are needed; a shorter list gives an empty user name and domain rather than half a
    // login.
    if (stored.size() >= 2) {
        details.username = stored.at(0).toStdString();
        details.domain = stored.at(1).toStdString();
    }
    return details;
}

void SettingsManager::set_mru_domain_login_details(const domain_login_details& details)
{
    SettingsFile info = user_store(kConnectionInfoApplication, SettingsFile::Access::ReadWrite);
    // User name first, then domain, as mru_domain_login_details reads them by index.
    if (QSettings* writer = info.writer())
        writer->setValue(kMruLoginKey, to_qt_list({details.username, details.domain}));
}

// The state can stay untouched while the size is set: with only 800 and 600 stored, maximised
// keeps the caller's value. Callers therefore initialise all three.
void SettingsManager::readWindowSize(int& width, int& height, bool& maximised) const
{
    const std::optional<StoredWindowSize> stored = read_window_size(user_store(kConnectionInfoApplication));
    if (!stored)
        return;
    width = stored->width;
    height = stored->height;
    if (stored->maximised)
        maximised = *stored->maximised;
    client_log(HALV_EVENT_CAT_ALL, kLogCritical, HALV_OK, "readWindowSize: %d x %d", width, height);
}

void SettingsManager::writeWindowSize(int width, int height, bool maximised)
{
    // A list that carries only a size (a fresh user's) reads as not
    // maximised wherever it is read, so it compares as such: a full-screen
    // session of that size is stored, and the next one starts full screen.
    int stored_width = -1;
    // A stored side is at least 1, so -1 matches none; with nothing usable stored, the comparison
    // below fails for a real size and it is written.
    int stored_height = -1;
    bool stored_maximised = false;
    readWindowSize(stored_width, stored_height, stored_maximised);
    // An unchanged window costs no write and no wait for the file's lock.
    if (stored_width == width && stored_height == height && stored_maximised == maximised)
        return;
    client_log(HALV_EVENT_CAT_ALL, kLogCritical, HALV_OK, "writeWindowSize: %d x %d", width, height);
    SettingsFile info = user_store(kConnectionInfoApplication, SettingsFile::Access::ReadWrite);
    // Five items are needed for read_window_size to take the third as the state; it does not look
    // at the last two.
    if (QSettings* writer = info.writer())
        writer->setValue(kWindowSizeKey, QStringList{QString::number(width), QString::number(height),
                                                     maximised ? "1" : "0", "0", "0"});
}

// Takes no save lock: a write replaces the file as a whole, so a reader gets the list from before
// or after it.
std::vector<SavedConnectionInfo> SettingsManager::get_saved_connection_info(const char* application) const
{
    return read_saved_connections(user_store(application));
}

// The search uses name, not entry.connection_name, so passing the old name with an entry that
// bears a new one renames it in its place. Names must match exactly, and the first match counts.
// True does not prove that entry was stored: with Keep and a name already present, nothing is
// written and the result is still true.
bool SettingsManager::insert_or_update_saved_connection(const SavedConnectionInfo& entry, const std::string& name,
                                                        KnownConnection known)
{
    return change_saved_connections(kConnectionInfoApplication, [&](std::vector<SavedConnectionInfo>& stored) {
        auto found = std::find_if(stored.begin(), stored.end(),
                                  [&name](const SavedConnectionInfo& info) { return info.connection_name == name; });
        if (found == stored.end())
            stored.push_back(entry);
        else if (known == KnownConnection::Keep)
            return false;
        else
            *found = entry;
        return true;
    });
}

// A name that is not found is no failure: nothing is written, left still receives the list, and
// the result is true. If the save lock is not obtained, the change does not run and left keeps its
// former contents.
bool SettingsManager::remove_saved_connection(const std::string& name, std::vector<SavedConnectionInfo>& left)
{
    return change_saved_connections(kConnectionInfoApplication, [&](std::vector<SavedConnectionInfo>& stored) {
        auto found = std::find_if(stored.begin(), stored.end(),
                                  [&name](const SavedConnectionInfo& info) { return info.connection_name == name; });
        const bool changed = found != stored.end();
        if (changed)
            stored.erase(found);
        // Filled before the file is written, so left is to be relied on only when the method
        // returns true.
        left = stored;
        return changed;
    });
}
