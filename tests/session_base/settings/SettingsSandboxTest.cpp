// The client's settings read at its start as a sandbox may leave the
// machine, each in a mount namespace of its own (made as root, as the test
// runs here and in CI): no /proc, a settings folder that takes no file, a
// settings file that is no file at all. A security setting is either read
// or the start is refused with the file and the reason; each problem is
// said as what it is.
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

const char* halv_settings_namespace_helper();

namespace {

const char* const kClientFile = "/Halvane/Halvane Vorix Client.conf";

struct Folders
{
    QString user;
    QString system;
};

void write_text(const QString& path, const QByteArray& text)
{
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

struct SandboxCase
{
    const char* name;
    std::vector<const char*> sandbox;  // the helper's words for the namespace
    std::function<void(Folders&)> lay_out;
    int system_mode;
    int user_mode;
    // Parts of the reason the start is refused for; none: it is not.
    std::vector<std::string> unknown;
    // Parts of one log line that must be there, and texts no output may hold.
    std::vector<std::string> logged;
    std::vector<std::string> never;
};

void PrintTo(const SandboxCase& row, std::ostream* out)
{
    *out << row.name;
}

const SandboxCase kSandboxCases[] = {
    {"StrictSystemModeWithoutProc",
     {"empty-proc"},
     [](Folders& f) { write_text(f.system + kClientFile, "[General]\nsecurity_mode=2\n"); },
     2,
     -1,
     {},
     {},
     {"cannot be read"}},
    {"UserModeWithoutProc",
     {"empty-proc"},
     [](Folders& f) { write_text(f.user + kClientFile, "[General]\nsecurity_mode=2\n"); },
     -1,
     2,
     {},
     {},
     {}},
    // Nowhere to hand Qt the bytes: the user's folder lies under a file.
    {"StrictSystemModeWithoutProcOrAPlaceForItsCopy",
     {"empty-proc"},
     [](Folders& f) {
         write_text(f.system + kClientFile, "[General]\nsecurity_mode=2\n");
         write_text(f.user, "a file where the user's settings folder would be");
         f.user += "/config";
     },
     -1,
     -1,
     {"The system-wide settings file ", kClientFile, "cannot be read", "/proc", "security mode"},
     {"is not read: its settings cannot be handed to the settings reader"},
     {}},
    {"SystemFileIsAFolder",
     {},
     [](Folders& f) { QDir().mkpath(f.system + kClientFile); },
     -1,
     -1,
     {"The system-wide settings file ", kClientFile, "cannot be read (it is not a regular file)"},
     {"is not a regular file"},
     {}},
    {"StrictSystemModeAndAnUnreadableUserFile",
     {},
     [](Folders& f) {
         write_text(f.system + kClientFile, "[General]\nsecurity_mode=2\n");
         QDir().mkpath(f.user + kClientFile);
     },
     2,
     -1,
     {},
     {},
     {}},
    // The environment holds "security_mode=0" on a line of its own: read as
    // settings it would set the weakest mode.
    {"UserFileLeadsToTheProcessEnvironment",
     {},
     [](Folders& f) {
         QDir().mkpath(f.user + "/Halvane");
         ASSERT_TRUE(QFile::link("/proc/self/environ", f.user + kClientFile));
     },
     -1,
     -1,
     {"The user settings file ", kClientFile, "cannot be read (it is a file the kernel makes"},
     {"leads to a file the kernel makes"},
     {"QFile::remove", "another program holds"}},
    {"ReadOnlyUserFolder",
     {"read-only-user-folder"},
     [](Folders& f) { write_text(f.user + kClientFile, "[General]\nsecurity_mode=1\nmru_connection_servers=a\n"); },
     -1,
     1,
     {},
     {"settings file ", "is not written: its folder ", "cannot be written (Read-only file system)"},
     {"another program holds", "QFile::remove"}},
};

class SettingsSandboxTest : public ::testing::TestWithParam<SandboxCase>
{
protected:
    QTemporaryDir root;
};

bool holds_all(const std::string& text, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts) {
        if (text.find(part) == std::string::npos)
            return false;
    }
    return true;
}

TEST_P(SettingsSandboxTest, ASecuritySettingIsReadOrTheStartIsRefusedWithItsReason)
{
    const SandboxCase& row = GetParam();
    ASSERT_TRUE(root.isValid());
    Folders folders{root.path() + "/user", root.path() + "/system"};
    QDir().mkpath(folders.system);
    row.lay_out(folders);
    if (::testing::Test::HasFatalFailure())
        return;

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The leak check at the end reads /proc, which may not be there.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    environment.insert("HALV_SANDBOX_PROBE", "x\nsecurity_mode=0\n");
    helper.setProcessEnvironment(environment);
    QStringList arguments{folders.user, folders.system};
    for (const char* word : row.sandbox)
        arguments << word;
    helper.start(halv_settings_namespace_helper(), arguments);
    ASSERT_TRUE(helper.waitForFinished(-1));
    const std::string out = helper.readAllStandardOutput().toStdString();
    const std::string err = helper.readAllStandardError().toStdString();
    ASSERT_EQ(helper.exitCode(), 0) << out << err;

    EXPECT_NE(out.find("system=" + std::to_string(row.system_mode) + " user=" + std::to_string(row.user_mode) + "\n"),
              std::string::npos)
        << out;
    const size_t unknown_at = out.find("unknown=");
    ASSERT_NE(unknown_at, std::string::npos) << out;
    const std::string unknown = out.substr(unknown_at + 8, out.find('\n', unknown_at) - unknown_at - 8);
    if (row.unknown.empty())
        EXPECT_EQ(unknown, "") << out;
    else
        EXPECT_TRUE(holds_all(unknown, row.unknown)) << unknown;
    if (!row.logged.empty()) {
        bool found = false;
        std::string rest = out;
        for (size_t at = 0; (at = out.find("log: ", at)) != std::string::npos; ++at)
            found = found || holds_all(out.substr(at, out.find('\n', at) - at), row.logged);
        EXPECT_TRUE(found) << out;
    }
    for (const std::string& text : row.never) {
        EXPECT_EQ(out.find(text), std::string::npos) << out;
        EXPECT_EQ(err.find(text), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Sandboxes, SettingsSandboxTest, ::testing::ValuesIn(kSandboxCases),
                         [](const ::testing::TestParamInfo<SandboxCase>& info) { return std::string(info.param.name); });

}  // namespace
