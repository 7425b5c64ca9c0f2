// Reads the client's settings as the client does at its start, in a mount
// namespace of its own, where a sandbox's changes are made first:
//
//   settings_namespace_helper USER_FOLDER SYSTEM_FOLDER [empty-proc] [read-only-user-folder]
//
// empty-proc lays an empty folder over /proc; read-only-user-folder makes
// USER_FOLDER/Halvane read-only. It prints "log: <line>" for each line the
// settings log, then "system=<mode> user=<mode>" and "unknown=<why>", and
// ends with status 0; 3 when the namespace cannot be made (as anyone but
// root), with the reason.
#include "session_base/log/ClientLog.h"
#include "session_base/settings/SettingsManager.h"

#include <QDir>
#include <QSettings>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void print_log_line(uint32_t, uint32_t, int32_t, const char* line)
{
    std::printf("log: %s\n", line);
}

bool refuse(const char* what)
{
    std::printf("namespace: %s: %s\n", what, std::strerror(errno));
    return false;
}

bool lay_out(const std::string& user_folder, bool empty_proc, bool read_only_user_folder)
{
    if (::unshare(CLONE_NEWNS) != 0)
        return refuse("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refuse("making the mounts private");
    if (empty_proc && ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        return refuse("an empty folder over /proc");
    if (read_only_user_folder) {
        const std::string folder = user_folder + "/Halvane";
        QDir().mkpath(QString::fromStdString(folder));
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return refuse("a read-only user folder");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    bool empty_proc = false;
    bool read_only_user_folder = false;
    for (int i = 3; i < argc; ++i) {
        empty_proc = empty_proc || std::strcmp(argv[i], "empty-proc") == 0;
        read_only_user_folder = read_only_user_folder || std::strcmp(argv[i], "read-only-user-folder") == 0;
    }
    if (!lay_out(argv[1], empty_proc, read_only_user_folder))
        return 3;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(argv[1]));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QString::fromLocal8Bit(argv[2]));
    set_client_log_sink(&print_log_line);
    const SettingsManager settings;
    const std::string unknown = settings.security_mode_unknown();
    std::printf("system=%d user=%d\n", settings.system_security_level(), settings.user_security_level());
    std::printf("unknown=%s\n", unknown.c_str());
    std::fflush(stdout);
    return 0;
}
