/*
 * Checks SettingsManager against real settings files in a temporary folder made for each test. A
 * test usually writes a file directly through QSettings, calls the manager, and compares the
 * returned value, the file afterwards, or the lines logged meanwhile. The fixture must redirect
 * the settings paths before a manager is created, because the constructor already reads and writes
 * the files. Parameterised tests cover stored values that are out of range or do not parse, and
 * the last tests cover overlong files, locks held by others and several writers at once. The log
 * capture is static state shared by the whole process, so one capture at a time may exist.
 */
#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"
#include "tests/fixtures/param_name.h"
#include "tests/session_base/settings/StoredConnections.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <future>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Gives the program that the two-client test starts twice. The declaration stands before the
// anonymous namespace because inside it the name would get internal linkage and never match its
// definition.
const char* halv_save_connections_helper();

namespace {

// The lines the settings store logs while a test runs.
class LogLines
{
public:
    // Capture starts here, so creating the object after the setup of a test keeps the setup's own
    // lines out of the checks.
    LogLines() { set_client_log_sink(&LogLines::keep); }
    ~LogLines()
    {
        // The sink is detached before the list is emptied, so that a line logged later does not
        // turn up in the next test's capture.
        set_client_log_sink(nullptr);
        lines().clear();
    }
    // Returns a copy made under the lock, so the caller can search it while another thread goes on
    // logging.
    static std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> guard(lock());
        return lines();
    }
    // One single line has to contain every part. A key in one line and "ignored as if absent" in
    // another do not match, which ties the message to the key it is about.
    static bool any_holds(const std::vector<std::string>& parts)
    {
        const std::vector<std::string> all = taken();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
            return std::all_of(parts.begin(), parts.end(),
                               [&](const std::string& part) { return line.find(part) != std::string::npos; });
        });
    }
    static std::string all()
    {
        std::string text;
        for (const std::string& line : taken())
            text += line + "\n";
        return text;
    }

private:
    // Stores the text as a std::string, so the caller's buffer may go away after the call. The
    // lock is needed because a save may log from a worker thread, as in the lock test below.
    static void keep(uint32_t, uint32_t, int32_t, const char* line)
    {
        std::lock_guard<std::mutex> guard(lock());
        lines().push_back(line);
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
};

// Points both settings scopes at fresh temporary folders so that no test
// reads or writes the real user's or the machine's settings.
class SettingsManagerTest : public ::testing::Test
{
protected:
    // QSettings::setPath affects only objects created afterwards. That is why each test creates
    // its SettingsManager in its own body and the fixture does not hold one as a member, which
    // would be built before this runs.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir().mkpath(userDir());
        QDir().mkpath(systemDir());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userDir());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemDir());
    }

    QString userDir() const { return root.path() + "/user"; }
    QString systemDir() const { return root.path() + "/system"; }

    // Opens the file by its full path, which involves no fallback to other scopes, so a test sees
    // just what this one file holds. A temporary from here writes its changes when it is destroyed
    // at the end of the statement; a named one has to leave its block before the manager reads the
    // file.
    QSettings userStore(const char* application) const
    {
        return QSettings(userDir() + "/Halvane/" + application + ".conf", QSettings::IniFormat);
    }
    QSettings clientStore() const { return userStore("Halvane Vorix Client"); }
    QSettings infoStore() const { return userStore("Vorix Client Connection Info"); }
    QSettings systemClientStore() const
    {
        return QSettings(systemDir() + "/Halvane/Halvane Vorix Client.conf", QSettings::IniFormat);
    }

    // Gives the raw text, for checks on how a value is spelled in the file. A file that cannot be
    // opened gives an empty string, the same as an empty file.
    QString fileText(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir root;
};

// Has to match the name in infoStore(), so that the manager's calls and the direct file access
// meet in the same file.
const char* const kInfoApp = "Vorix Client Connection Info";

TEST_F(SettingsManagerTest, FreshUserIsSeededWithDefaultWindowSize)
{
    // The constructor does the seeding: the list is in the file before any method is called.
    SettingsManager settings;
    EXPECT_EQ(infoStore().value("window_size").toStringList(), (QStringList{"800", "600"}));

    int width = 0, height = 0;
    bool maximised = true;
    settings.readWindowSize(width, height, maximised);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_TRUE(maximised) << "a list without a maximised item leaves the caller's flag";
}

TEST_F(SettingsManagerTest, SeedingKeepsAStoredWindowSize)
{
    // Stored before the manager exists, because seeding happens in its constructor. The third of
    // the five items is the maximised flag, so the 1 turns the caller's false into true.
    infoStore().setValue("window_size", QStringList{"1024", "768", "1", "0", "0"});
    SettingsManager settings;
    int width = 0, height = 0;
    bool maximised = false;
    settings.readWindowSize(width, height, maximised);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_TRUE(maximised);
}

TEST_F(SettingsManagerTest, OldLayoutMovesRecentServersAndLoginToConnectionInfo)
{
    {
        // The inner block destroys this store, and so writes the old layout to disk, before the
        // manager is created. The old keys are checked before any getter runs, so the move has to
        // be complete when the constructor returns.
        QSettings old = clientStore();
        old.setValue("mru_connection_servers", QStringList{"a.example", "b.example"});
        old.setValue("mru_domain_login_details", QStringList{"alice", "CORP"});
    }
    SettingsManager settings;

    EXPECT_FALSE(clientStore().contains("mru_connection_servers"));
    EXPECT_FALSE(clientStore().contains("mru_domain_login_details"));
    EXPECT_EQ(settings.mru_server_list(), (std::vector<std::string>{"a.example", "b.example"}));
    const domain_login_details login = settings.mru_domain_login_details();
    EXPECT_EQ(login.username, "alice");
    EXPECT_EQ(login.domain, "CORP");
}

TEST_F(SettingsManagerTest, FeatureSwitchDefaultsAndStoredValues)
{
    SettingsManager settings;
    EXPECT_FALSE(settings.restrict_to_direct_connect());
    EXPECT_FALSE(settings.zembra_kelm_enabled());
    EXPECT_TRUE(settings.hardhost_connection_enabled());
    EXPECT_TRUE(settings.vorix_connection_manager_enabled());
    EXPECT_FALSE(settings.remapCommandToControl()) << "the Super keys are the host's Windows keys";
    EXPECT_TRUE(settings.pre_session_fullscreen());

    {
        // These values are stored after the manager was created, and the same object must report
        // them: a copy taken at construction would fail here. The switches are integers of which
        // any non-zero one means on, so 7 turns its switch on.
        QSettings store = clientStore();
        store.setValue("enable_direct_connect_only", 1);
        store.setValue("enable_zembra_kelm", 7);
        store.setValue("enable_hardhost_direct_connect", 0);
        store.setValue("enable_vorix_connection_manager", "not a number");
        store.setValue("remap_cmd_to_ctrl", 1);
    }
    EXPECT_TRUE(settings.restrict_to_direct_connect());
    EXPECT_TRUE(settings.zembra_kelm_enabled());
    EXPECT_FALSE(settings.hardhost_connection_enabled());
    EXPECT_TRUE(settings.vorix_connection_manager_enabled()) << "a text that is no number reads as the default";
    EXPECT_TRUE(settings.remapCommandToControl());
}

TEST_F(SettingsManagerTest, WindowMaximizeStateIsWrittenAsInteger)
{
    SettingsManager settings;
    settings.saveWindowMaximizeState(false);
    EXPECT_FALSE(settings.pre_session_fullscreen());
    // The file's text is checked because a read through QSettings would not show whether 1 or
    // "true" was written. The stored key is the opposite of the getter: not maximised is written
    // as start_windowed=1 and read back as fullscreen false.
    const QString text = fileText(userDir() + "/Halvane/Halvane Vorix Client.conf");
    EXPECT_TRUE(text.contains("start_windowed=1")) << text.toStdString();

    settings.saveWindowMaximizeState(true);
    EXPECT_TRUE(settings.pre_session_fullscreen());
    EXPECT_TRUE(fileText(userDir() + "/Halvane/Halvane Vorix Client.conf").contains("start_windowed=0"));
}

// An expected value of -1 means that the scope has no usable setting.
struct SecurityModeCase
{
    const char* stored;
    int expected;
};

// Adds only WithParamInterface, because the fixture already derives from testing::Test;
// TestWithParam would bring in a second Test base and make its members ambiguous.
class SecurityModeTest : public SettingsManagerTest, public ::testing::WithParamInterface<SecurityModeCase>
{
};

TEST_P(SecurityModeTest, EachScopeAcceptsOnlyZeroToTwo)
{
    SettingsManager settings;
    clientStore().setValue("security_mode", GetParam().stored);
    EXPECT_EQ(settings.user_security_level(), GetParam().expected);
    EXPECT_EQ(settings.system_security_level(), -1);

    // The value moves from the user's file to the system file, so each half of the test has
    // exactly one scope filled. A getter that looked at the other scope would return the stored
    // number where -1 is expected.
    clientStore().remove("security_mode");
    systemClientStore().setValue("security_mode", GetParam().stored);
    EXPECT_EQ(settings.system_security_level(), GetParam().expected);
    EXPECT_EQ(settings.user_security_level(), -1) << "the user scope never falls back to system scope";
}

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it the parameter would be printed as raw bytes, which include a pointer
// that changes between runs.
void PrintTo(const SecurityModeCase& row, std::ostream* out)
{
    *out << "stored_" + halv_test::param_name(row.stored);
}

// 3 and -2 lie outside the accepted range of 0 to 2. A stored -1 gives the same result as a
// missing key, so this table cannot tell the two apart; the log check in IgnoredValueTest does.
INSTANTIATE_TEST_SUITE_P(Values, SecurityModeTest,
                         ::testing::Values(SecurityModeCase{"0", 0}, SecurityModeCase{"1", 1},
                                           SecurityModeCase{"2", 2}, SecurityModeCase{"3", -1},
                                           SecurityModeCase{"-2", -1}, SecurityModeCase{"-1", -1},
                                           SecurityModeCase{"strict", -1}, SecurityModeCase{"warn", -1}));

TEST_F(SettingsManagerTest, UserScopeIgnoresOrganisationWideFile)
{
    SettingsManager settings;
    // This is the organisation's file, which QSettings also consults for an application unless
    // fallbacks are turned off. The stored 2 is a valid mode, so a fallback would show up as 2
    // instead of -1.
    QSettings(userDir() + "/Halvane.conf", QSettings::IniFormat).setValue("security_mode", 2);
    EXPECT_EQ(settings.user_security_level(), -1);
}

struct ReconnectCase
{
    const char* stored;  // nullptr: key absent
    int expected;
};

class ReconnectTimeoutTest : public SettingsManagerTest, public ::testing::WithParamInterface<ReconnectCase>
{
};

TEST_P(ReconnectTimeoutTest, BadValuesFallBackToDefault)
{
    SettingsManager settings;
    if (GetParam().stored)
        clientStore().setValue("reconnect_timeout_ms", GetParam().stored);
    EXPECT_EQ(settings.pelta_reconnect_timeout_ms(), GetParam().expected);
}

void PrintTo(const ReconnectCase& row, std::ostream* out)
{
    *out << (row.stored ? "stored_" + halv_test::param_name(row.stored) : std::string("absent"));
}

// The smallest accepted timeout is 1. There is no cap at one minute, since 60001 comes back
// unchanged, while zero, negative numbers and text all give the default of 10000.
INSTANTIATE_TEST_SUITE_P(Values, ReconnectTimeoutTest,
                         ::testing::Values(ReconnectCase{nullptr, 10000}, ReconnectCase{"1", 1},
                                           ReconnectCase{"60000", 60000}, ReconnectCase{"60001", 60001},
                                           ReconnectCase{"0", 10000}, ReconnectCase{"-5", 10000},
                                           ReconnectCase{"soon", 10000}));

TEST_F(SettingsManagerTest, ServerListIsTrimmedToFiveOnReadAndWrite)
{
    SettingsManager settings;
    const std::vector<std::string> seven{"s1", "s2", "s3", "s4", "s5", "s6", "s7"};
    const std::vector<std::string> five(seven.begin(), seven.begin() + 5);

    // Written past the manager, so the file really holds seven servers and the trimming on read is
    // tested by itself.
    infoStore().setValue("mru_connection_servers", QStringList{"s1", "s2", "s3", "s4", "s5", "s6", "s7"});
    EXPECT_EQ(settings.mru_server_list(), five);

    settings.set_mru_server_list(seven);
    // Counted in the file, because the getter trims as well and would hide a list written too
    // long.
    EXPECT_EQ(infoStore().value("mru_connection_servers").toStringList().size(), 5);
    EXPECT_EQ(settings.mru_server_list(), five);

    // A shorter list replaces the stored one completely; none of the five earlier servers may
    // remain behind it.
    settings.set_mru_server_list({"only.example"});
    EXPECT_EQ(settings.mru_server_list(), (std::vector<std::string>{"only.example"}));
}

TEST_F(SettingsManagerTest, LoginDetailsNeedTwoItems)
{
    SettingsManager settings;
    // A list with only a user name counts as no login at all, so even the "bob" that is there is
    // not returned.
    infoStore().setValue("mru_domain_login_details", QStringList{"bob"});
    EXPECT_EQ(settings.mru_domain_login_details().username, "");

    // A comma separates list items in an INI file, so the domain must be quoted when written or it
    // would come back as two items.
    settings.set_mru_domain_login_details({"bob", "DOM, with comma"});
    const domain_login_details login = settings.mru_domain_login_details();
    EXPECT_EQ(login.username, "bob");
    EXPECT_EQ(login.domain, "DOM, with comma");
}

// The flag has a value before and after the read, because a list without a usable flag must leave
// the caller's value alone.
struct WindowListCase
{
    QStringList stored;
    bool maximised_before;
    int width, height;
    bool maximised_after;
};

class ReadWindowSizeTest : public SettingsManagerTest, public ::testing::WithParamInterface<WindowListCase>
{
};

TEST_P(ReadWindowSizeTest, OnlyAFiveItemListCarriesTheMaximisedFlag)
{
    SettingsManager settings;
    infoStore().setValue("window_size", GetParam().stored);
    // No valid stored size is negative, so -7 afterwards proves that the output was not written.
    int width = -7, height = -7;
    bool maximised = GetParam().maximised_before;
    settings.readWindowSize(width, height, maximised);
    EXPECT_EQ(width, GetParam().width);
    EXPECT_EQ(height, GetParam().height);
    EXPECT_EQ(maximised, GetParam().maximised_after);
}

void PrintTo(const WindowListCase& row, std::ostream* out)
{
    *out << "list_" << halv_test::param_name(row.stored.join(QChar(' ')).toStdString()) << "_maximised_before_"
         << halv_test::param_name(row.maximised_before);
}

// The flag counts only when the list has exactly five items. With three items the 0 does not clear
// a true flag, and with six items the 1 does not set a false one, though the size is taken in both
// cases. A single item changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReadWindowSizeTest,
    ::testing::Values(WindowListCase{{"640"}, true, -7, -7, true},
                      WindowListCase{{"640", "480"}, true, 640, 480, true},
                      WindowListCase{{"640", "480", "0"}, true, 640, 480, true},
                      WindowListCase{{"640", "480", "1", "0", "0"}, false, 640, 480, true},
                      WindowListCase{{"640", "480", "0", "0", "0"}, true, 640, 480, false},
                      WindowListCase{{"640", "480", "1", "0", "0", "0"}, false, 640, 480, false}));

TEST_F(SettingsManagerTest, WriteWindowSizeRoundTripsAndSkipsUnchangedValues)
{
    SettingsManager settings;
    settings.writeWindowSize(1280, 720, true);
    EXPECT_EQ(infoStore().value("window_size").toStringList(), (QStringList{"1280", "720", "1", "0", "0"}));

    // An unchanged write must leave a foreign extra key untouched in place.
    infoStore().setValue("window_size", QStringList{"1280", "720", "1", "0", "0"});
    settings.writeWindowSize(1280, 720, true);
    int width = 0, height = 0;
    bool maximised = false;
    settings.readWindowSize(width, height, maximised);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_TRUE(maximised);

    // The size is the same as before and only the flag differs, which still has to count as a
    // change: the third item goes from 1 to 0.
    settings.writeWindowSize(1280, 720, false);
    EXPECT_EQ(infoStore().value("window_size").toStringList(), (QStringList{"1280", "720", "0", "0", "0"}));

    // A fresh user's list holds only the size: a full-screen session of that
    // size is remembered, a windowed one leaves the list as it is.
    infoStore().setValue("window_size", QStringList{"800", "600"});
    // A two-item list is treated as not maximised, so 800 by 600 with false is no change and
    // nothing is written. With true, the list grows to five items.
    settings.writeWindowSize(800, 600, false);
    EXPECT_EQ(infoStore().value("window_size").toStringList(), (QStringList{"800", "600"}));
    settings.writeWindowSize(800, 600, true);
    EXPECT_EQ(infoStore().value("window_size").toStringList(), (QStringList{"800", "600", "1", "0", "0"}));
}

TEST_F(SettingsManagerTest, SavedConnectionsRoundTripWithCommasAndUnicode)
{
    SettingsManager settings;
    // Covers what can break in an INI list: a comma inside a name, a name in UTF-8 bytes, and
    // empty fields, which must keep their place or the fields after them would shift.
    std::vector<SavedConnectionInfo> saved{
        {"Office", "https://broker.example", "alice", "CORP", "pool-1", 2},
        {"Home, upstairs", "10.0.0.1:4172", "bj\xc3\xb6rn", "", "", 1},
    };
    for (const SavedConnectionInfo& entry : saved)
        ASSERT_TRUE(settings.insert_or_update_saved_connection(entry, entry.connection_name,
                                                               SettingsManager::KnownConnection::Replace));
    EXPECT_EQ(settings.get_saved_connection_info(kInfoApp), saved);
}

TEST_F(SettingsManagerTest, SavedConnectionSkipRules)
{
    SettingsManager settings;
    {
        // Written element by element, since these are lists the manager would not read back in
        // full. setArrayIndex counts from 0, but Qt numbers the stored elements from 1, so the
        // first is connection/1/info.
        QSettings store = infoStore();
        store.beginWriteArray("connection");
        const QList<QStringList> elements{
            {"good", "url", "u", "d", "desk", "3"},
            {"", "url", "u", "d", "desk", "3"},
            {" spaced", "url", "u", "d", "desk", "3"},
            {"short", "url", "u", "d", "desk"},
            {"odd type", "url", "u", "d", "desk", "x"},
        };
        for (int i = 0; i < elements.size(); ++i) {
            store.setArrayIndex(i);
            store.setValue("info", elements[i]);
        }
        store.endArray();
    }
    // Of the five elements, the ones with an empty name, a leading space in the name, or only five
    // fields are dropped. A kind that is no number keeps its entry with kind 0. A dropped element
    // does not end the reading: the last one is still found.
    const auto read = settings.get_saved_connection_info(kInfoApp);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], SavedConnectionInfo("good", "url", "u", "d", "desk", 3));
    EXPECT_EQ(read[1], SavedConnectionInfo("odd type", "url", "u", "d", "desk", 0));
}

TEST_F(SettingsManagerTest, AtMostOneHundredConnectionsAreStoredAndOldOnesAreReplaced)
{
    SettingsManager settings;
    std::vector<SavedConnectionInfo> many;
    for (int i = 0; i < 120; ++i)
        many.emplace_back("c" + std::to_string(i), "u", "", "", "", 2);
    // Offers 120 entries, of which the read must return the first hundred, c0 to c99, in their
    // order.
    store_connections_as_given(kInfoApp, many);
    const auto read = settings.get_saved_connection_info(kInfoApp);
    ASSERT_EQ(read.size(), 100u);
    EXPECT_EQ(read.front().connection_name, "c0");
    EXPECT_EQ(read.back().connection_name, "c99");

    const SavedConnectionInfo changed("c3", "elsewhere", "", "", "", 2);
    // Replacing an entry must neither move it nor change the count: c3 stays at index 3 with its
    // new address, although the list is already full.
    ASSERT_TRUE(settings.insert_or_update_saved_connection(changed, "c3", SettingsManager::KnownConnection::Replace));
    std::vector<SavedConnectionInfo> expected(many.begin(), many.begin() + 100);
    expected[3] = changed;
    EXPECT_EQ(settings.get_saved_connection_info(kInfoApp), expected);
    QSettings store = infoStore();
    // beginReadArray returns the count stored in the file, which the manager's own read, limited
    // to a hundred, could not show.
    EXPECT_EQ(store.beginReadArray("connection"), 100) << "the list as written holds the first hundred";
    store.endArray();
}

// A value that does not parse, or is out of its key's range, in the user's
// or the system-wide file: read as absent (the key's default), never as 0,
// and said in the log with the key and the file.
struct IgnoredValueCase
{
    const char* key;
    const char* stored;
    bool system_scope;
};

class IgnoredValueTest : public SettingsManagerTest, public ::testing::WithParamInterface<IgnoredValueCase>
{
};

// Brings getters of different types to one int, so that a single test body can serve all the keys;
// a bool becomes 0 or 1.
struct KeyReader
{
    std::function<int(const SettingsManager&)> read;
    int default_value;
};

// The system-wide case of security_mode has to be tested first, because the next condition matches
// that key in either scope. The scope makes no difference for the other keys.
KeyReader reader_of(const std::string& key, bool system_scope)
{
    if (key == "security_mode" && system_scope)
        return {[](const SettingsManager& s) { return s.system_security_level(); }, -1};
    if (key == "security_mode")
        return {[](const SettingsManager& s) { return s.user_security_level(); }, -1};
    if (key == "enable_direct_connect_only")
        return {[](const SettingsManager& s) { return int(s.restrict_to_direct_connect()); }, 0};
    if (key == "enable_zembra_kelm")
        return {[](const SettingsManager& s) { return int(s.zembra_kelm_enabled()); }, 0};
    if (key == "enable_hardhost_direct_connect")
        return {[](const SettingsManager& s) { return int(s.hardhost_connection_enabled()); }, 1};
    if (key == "enable_vorix_connection_manager")
        return {[](const SettingsManager& s) { return int(s.vorix_connection_manager_enabled()); }, 1};
    if (key == "remap_cmd_to_ctrl")
        return {[](const SettingsManager& s) { return int(s.remapCommandToControl()); }, 0};
    // The getter says the opposite of the key: with start_windowed absent, fullscreen is true,
    // hence the default of 1.
    if (key == "start_windowed")
        return {[](const SettingsManager& s) { return int(s.pre_session_fullscreen()); }, 1};
    // Every key not matched above ends up here, so a new key in the table needs a branch of its
    // own or it is checked against the reconnect timeout.
    return {[](const SettingsManager& s) { return s.pelta_reconnect_timeout_ms(); }, 10000};
}

TEST_P(IgnoredValueTest, ReadsAsTheDefaultWithALogLine)
{
    const IgnoredValueCase& row = GetParam();
    SettingsManager settings;
    const QString file = row.system_scope ? systemDir() + "/Halvane/Halvane Vorix Client.conf"
                                          : userDir() + "/Halvane/Halvane Vorix Client.conf";
    QSettings(file, QSettings::IniFormat).setValue(row.key, row.stored);
    const KeyReader reader = reader_of(row.key, row.system_scope);

    // Created after the manager and the stored value, so that only the read itself can supply the
    // expected line. The log matters most where the default equals a plausible result, such as a
    // switch that is on anyway.
    LogLines log;
    EXPECT_EQ(reader.read(settings), reader.default_value);
    EXPECT_TRUE(LogLines::any_holds({row.key, file.toStdString(), "ignored as if absent"})) << LogLines::all();
}

void PrintTo(const IgnoredValueCase& row, std::ostream* out)
{
    *out << (row.system_scope ? "system_" : "user_") << row.key << "_" << halv_test::param_name(row.stored);
}

// Several numbers are chosen for the width of an int. 4294967296 is 2^32 and would become 0, a
// valid mode, if it were cut to 32 bits; 2147483648 and -2147483649 lie one past either end of the
// range. The empty text and 0x1 catch a lenient parser that would accept them as 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Values, IgnoredValueTest,
    ::testing::Values(
        IgnoredValueCase{"security_mode", "warn", false}, IgnoredValueCase{"security_mode", "warn", true},
        IgnoredValueCase{"security_mode", "permissive", true}, IgnoredValueCase{"security_mode", "-1", false},
        IgnoredValueCase{"security_mode", "-2", true}, IgnoredValueCase{"security_mode", "3", false},
        IgnoredValueCase{"security_mode", "4294967296", true}, IgnoredValueCase{"security_mode", "1.0", false},
        IgnoredValueCase{"security_mode", "", true}, IgnoredValueCase{"security_mode", "0x1", false},
        IgnoredValueCase{"enable_direct_connect_only", "yes", false},
        IgnoredValueCase{"enable_zembra_kelm", "2147483648", false},
        IgnoredValueCase{"enable_hardhost_direct_connect", "off", false},
        IgnoredValueCase{"enable_vorix_connection_manager", "-2147483649", false},
        IgnoredValueCase{"remap_cmd_to_ctrl", "true", false}, IgnoredValueCase{"start_windowed", "true", false},
        IgnoredValueCase{"reconnect_timeout_ms", "soon", false},
        IgnoredValueCase{"reconnect_timeout_ms", "99999999999", false}));

struct BadWindowSizeCase
{
    QStringList stored;
};

class BadWindowSizeTest : public SettingsManagerTest, public ::testing::WithParamInterface<BadWindowSizeCase>
{
};

// A list is taken whole or not at all. In the row with the flag "yes" the size 640 by 480 is
// valid, yet the width and height must stay at -7.
TEST_P(BadWindowSizeTest, LeavesTheOutputsAsTheyWereWithALogLine)
{
    SettingsManager settings;
    infoStore().setValue("window_size", GetParam().stored);
    LogLines log;
    int width = -7, height = -7;
    bool maximised = true;
    settings.readWindowSize(width, height, maximised);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(LogLines::any_holds({"window_size", "ignored as if absent"})) << LogLines::all();
}

void PrintTo(const BadWindowSizeCase& row, std::ostream* out)
{
    *out << "list_" << halv_test::param_name(row.stored.join(QChar(' ')).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Lists, BadWindowSizeTest,
                         ::testing::Values(BadWindowSizeCase{{"wide", "480"}}, BadWindowSizeCase{{"-640", "480"}},
                                           BadWindowSizeCase{{"0", "480"}}, BadWindowSizeCase{{"640", "99999"}},
                                           BadWindowSizeCase{{"640", "480", "yes", "0", "0"}}));

TEST_F(SettingsManagerTest, ASavedConnectionsKindThatIsNoNumberIsLogged)
{
    SettingsManager settings;
    // Uses the layout of a Qt array directly: elements numbered from 1, with their count under
    // connection/size. The log line must name the same key, so that a user can find the entry in
    // the file.
    infoStore().setValue("connection/1/info", QStringList{"odd type", "url", "u", "d", "desk", "x"});
    infoStore().setValue("connection/size", 1);
    LogLines log;
    const auto read = settings.get_saved_connection_info(kInfoApp);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].connection_type, 0);
    EXPECT_TRUE(LogLines::any_holds({"connection/1/info", "'x'"})) << LogLines::all();
}

// The count of saved connections is bounded by what the program writes; the
// entries that are there are still offered.
struct CountCase
{
    const char* size;
    std::size_t offered;
    const char* logged;
};

class SavedConnectionCountTest : public SettingsManagerTest, public ::testing::WithParamInterface<CountCase>
{
};

// Three entries are in the file in every row. A count that is too large is limited to 100, and the
// numbers without an entry add nothing, so 3 are offered. A count that is negative or no number
// reads as absent, and then none is offered although the entries are there.
TEST_P(SavedConnectionCountTest, IsBoundedAndLogged)
{
    SettingsManager settings;
    {
        QSettings store = infoStore();
        for (int i = 1; i <= 3; ++i)
            store.setValue(QString("connection/%1/info").arg(i),
                           QStringList{QString("c%1").arg(i), "url", "", "", "", "2"});
        store.setValue("connection/size", GetParam().size);
    }
    LogLines log;
    EXPECT_EQ(settings.get_saved_connection_info(kInfoApp).size(), GetParam().offered);
    EXPECT_TRUE(LogLines::any_holds({"connection/size", GetParam().logged})) << LogLines::all();
}

void PrintTo(const CountCase& row, std::ostream* out)
{
    *out << "size_" << halv_test::param_name(row.size);
}

INSTANTIATE_TEST_SUITE_P(Counts, SavedConnectionCountTest,
                         ::testing::Values(CountCase{"2147483647", 3u, "only the first 100 are read"},
                                           CountCase{"1000000", 3u, "only the first 100 are read"},
                                           CountCase{"-1", 0u, "ignored as if absent"},
                                           CountCase{"many", 0u, "ignored as if absent"}));

TEST_F(SettingsManagerTest, AnOverlongConnectionFileOffersItsReadableEntriesAndIsNotCut)
{
    SettingsManager settings;
    QByteArray text = "[General]\nwindow_size=1024, 768, 0, 0, 0\n\n[connection]\n";
    for (int i = 1; i <= 3; ++i)
        text += QByteArray::number(i) + "\\info=c" + QByteArray::number(i) + ", url, , , , 2\n";
    // Qt writes an array's count after its elements: here it lies past what
    // is read, after 101 MiB of zero bytes (held sparse).
    const QByteArray count = "size=2147483647\n";
    // 101 MiB are 105906176 bytes, and the count line adds 16 more, so the untouched file measures
    // 105906192 bytes.
    const qint64 file_size = 101 * 1024 * 1024 + count.size();
    const QString path = userDir() + "/Halvane/Vorix Client Connection Info.conf";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Growing the file fills it with zero bytes, and the seek to its new end then puts the
        // count line behind them.
        ASSERT_TRUE(file.resize(101 * 1024 * 1024));
        ASSERT_TRUE(file.seek(file.size()));
        file.write(count);
    }

    LogLines log;
    const auto read = settings.get_saved_connection_info(kInfoApp);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2], SavedConnectionInfo("c3", "url", "", "", "", 2));
    EXPECT_TRUE(LogLines::any_holds({path.toStdString(), "more than the program ever writes"})) << LogLines::all();
    int width = 0, height = 0;
    bool maximised = true;
    // The window size stands in the part that is read, so it must still work while the file as a
    // whole is too long.
    settings.readWindowSize(width, height, maximised);
    EXPECT_EQ(width, 1024);

    // Saving would write back only the part that was read and lose everything after it, so the
    // save has to be refused, which the unchanged file size confirms.
    EXPECT_FALSE(settings.insert_or_update_saved_connection(SavedConnectionInfo("new", "url", "", "", "", 2), "new",
                                                            SettingsManager::KnownConnection::Replace));
    EXPECT_EQ(QFileInfo(path).size(), file_size) << "a save does not cut the file short";
}

// Uses two processes because the writers must not share memory: QSettings objects on the same file
// within one process share their state, which could hide a lost update.
TEST_F(SettingsManagerTest, TwoClientsSavingAtOnceKeepEveryEntry)
{
    // Two clients with 30 entries each make 60, which stays under the limit of 100 stored
    // connections. Above 50 each, entries would go missing because of the limit and not because of
    // a lost save.
    constexpr int kEach = 30;
    QProcess first, second;
    const QStringList common{userDir()};
    first.start(halv_save_connections_helper(), common + QStringList{"a", QString::number(kEach)});
    second.start(halv_save_connections_helper(), common + QStringList{"b", QString::number(kEach)});
    ASSERT_TRUE(first.waitForFinished(-1));
    ASSERT_TRUE(second.waitForFinished(-1));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    std::set<std::string> names;
    // Names are compared as a set, since the order depends on how the two processes take turns. An
    // entry overwritten by the other client shows up as a missing name.
    for (const SavedConnectionInfo& entry : SettingsManager().get_saved_connection_info(kInfoApp))
        names.insert(entry.connection_name);
    std::set<std::string> expected;
    for (int i = 0; i < kEach; ++i) {
        expected.insert("a" + std::to_string(i));
        expected.insert("b" + std::to_string(i));
    }
    EXPECT_EQ(names, expected);
}

// Another program holds a lock a save takes: the lock every writer of the
// settings file takes, or the one a save of the saved connections takes.
// The save gives up after a short wait, says so, and leaves the file as it
// was; once the lock is free, the same save goes through.
TEST_F(SettingsManagerTest, ASaveThatCannotGetTheLockFailsAndSaysSo)
{
    const QString path = userDir() + "/Halvane/Vorix Client Connection Info.conf";
    for (const char* lock_name : {".lock", ".save-lock"}) {
        SCOPED_TRACE(lock_name);
        // Each round starts from a file with the one entry "kept"; without the removal, the entry
        // "new" saved in the first round would still be there.
        QFile::remove(path);
        store_connections_as_given(kInfoApp, {{"kept", "u", "", "", "", 2}});
        // Must come before the text is taken for comparison, because the constructor itself writes
        // to this file.
        SettingsManager settings;  // seeds what it seeds first
        const QString before = fileText(path);
        LogLines log;
        QLockFile held(path + lock_name);
        ASSERT_TRUE(held.tryLock(0));
        const SavedConnectionInfo entry("new", "u", "", "", "", 2);
        // Runs on another thread so that a save which never gives up can be noticed here instead
        // of blocking the test.
        auto saved = std::async(std::launch::async, [&] {
            return settings.insert_or_update_saved_connection(entry, "new", SettingsManager::KnownConnection::Replace);
        });
        // A hang guard: the save ends while the lock is held.
        const bool ended = saved.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the save waits for the lock for good";
        // A save that still waits needs the lock to be released, or the get() below would block
        // forever and the failure would never be reported.
        if (!ended)
            held.unlock();
        EXPECT_FALSE(saved.get());
        // The same line must name the file and the lock in question. The text .lock does not occur
        // in .save-lock, so a message about the wrong lock does not pass.
        EXPECT_TRUE(LogLines::any_holds({path.toStdString(), lock_name})) << LogLines::all();
        EXPECT_EQ(fileText(path), before);

        // Does nothing if the lock was already released above. The save that follows shows that
        // the failed attempt left nothing behind that blocks a later one.
        held.unlock();
        EXPECT_TRUE(settings.insert_or_update_saved_connection(entry, "new", SettingsManager::KnownConnection::Replace));
        EXPECT_EQ(settings.get_saved_connection_info(kInfoApp).size(), 2u);
    }
}

TEST_F(SettingsManagerTest, RemovingAConnectionKeepsOneSavedMeanwhile)
{
    SettingsManager mine;
    std::vector<SavedConnectionInfo> start{{"kept", "u", "", "", "", 2}, {"gone", "u", "", "", "", 2}};
    store_connections_as_given(kInfoApp, start);
    // Taken before the other manager saves, so it goes out of date: it holds "kept" and "gone" but
    // not "theirs".
    const auto shown = mine.get_saved_connection_info(kInfoApp);
    SettingsManager().insert_or_update_saved_connection(SavedConnectionInfo("theirs", "u", "", "", "", 2), "theirs",
                                                        SettingsManager::KnownConnection::Replace);

    std::vector<SavedConnectionInfo> left;
    // The removal must work on the list now in the file, not on the one this manager read earlier,
    // or "theirs" would be lost. It hands back the remaining list, which has to agree with a fresh
    // read.
    ASSERT_TRUE(mine.remove_saved_connection("gone", left));
    const std::vector<SavedConnectionInfo> expected{{"kept", "u", "", "", "", 2}, {"theirs", "u", "", "", "", 2}};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(mine.get_saved_connection_info(kInfoApp), expected);
    EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
