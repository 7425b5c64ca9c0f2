#pragma once

#include <QSettings>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halv_event.h"
#include "tests/fixtures/home/temporary_home.h"

// A temporary home with its own XDG folders; settings of both scopes point
// into it, so no test touches the real user's files.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(path() + "/config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                           QString::fromStdString(path() + "/system"));
    }

    std::string path() const { return m_home.path(); }

    QSettings userSettings(const char* application) const
    {
        return QSettings(QString::fromStdString(path() + "/config/Halvane/" + application + ".conf"),
                         QSettings::IniFormat);
    }

private:
    halv_test::TemporaryHome m_home{"client_home_"};
};

// A temporary home with the event log of the named program open in it, for
// the whole life of a test suite.
class LoggedHome : public TemporaryHome
{
public:
    explicit LoggedHome(const char* program)
        : m_open(halv_event_init_defaults_ext(program, nullptr, nullptr, 0, 0, 0, 0, 0, 10, 1) == 0)
    {
    }
    ~LoggedHome()
    {
        if (m_open)
            halv_event_close();
    }
    LoggedHome(const LoggedHome&) = delete;
    LoggedHome& operator=(const LoggedHome&) = delete;

    bool log_open() const { return m_open; }

private:
    bool m_open;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log lines this process wrote so far (the event log must be open).
inline std::string current_log_text()
{
    const char* path = halv_event_get_log_file_path();
    return path ? read_file(path) : std::string();
}

inline std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}
