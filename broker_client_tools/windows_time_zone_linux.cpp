/*
 * Finds the machine's time zone identifier and turns it into a Windows zone name. The TZ variable
 * is tried first, then the first line of the timezone file, then the target of the localtime link.
 * get_timezone_windows translates what was found; if that has no Windows name, the offset under
 * the C library's local rules picks a zone instead.
 */
#include "broker_client_tools/windows_time_zone.h"

#include "broker_client_utils/broker_log.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {

// "/usr/share/zoneinfo/posix/Europe/Berlin" -> "Europe/Berlin".
std::string zone_from_path(const std::string& path)
{
    const std::string marker = "zoneinfo/";
    const auto at = path.rfind(marker);
    if (at == std::string::npos)
        return std::string();
    std::string zone = path.substr(at + marker.size());
    for (const char* prefix : {"posix/", "right/"})
        if (zone.rfind(prefix, 0) == 0)
            zone = zone.substr(std::char_traits<char>::length(prefix));
    return zone;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string tzid_from(const char* tz_env, const std::string& timezone_file,
                      const std::string& localtime_link)
{
    if (tz_env != nullptr && *tz_env != '\0') {
        std::string tz = tz_env;
        if (tz[0] == ':')
            tz = tz.substr(1);
        // An absolute path without "zoneinfo/" in it leaves tz empty, so the search moves on to
        // the timezone file.
        if (!tz.empty() && tz[0] == '/')
            tz = zone_from_path(tz);
        if (!tz.empty())
            return tz;
    }

    std::ifstream file(timezone_file);
    std::string line;
    if (file && std::getline(file, line) && line.size() < 256) {
        line = trimmed(line);
        if (!line.empty())
            return line;
    }

    char target[PATH_MAX + 1];
    // readlink adds no terminator, so the text is built from the returned length. It gives -1 when
    // the path is not a link, and the result is then empty.
    const ssize_t length = readlink(localtime_link.c_str(), target, PATH_MAX);
    if (length > 0)
        return zone_from_path(std::string(target, size_t(length)));
    return std::string();
}

std::string get_tzid()
{
    return tzid_from(std::getenv("TZ"), "/etc/timezone", "/etc/localtime");
}

namespace {

// Offset of local time west of Greenwich, in seconds, as the local rules
// read both broken-down times.
long local_seconds_west()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::tm utc{};
    localtime_r(&now, &local);
    gmtime_r(&now, &utc);
    // mktime reads both as local time, and gmtime_r left tm_isdst at 0, so summer time drops out:
    // Berlin in July at 12:00 UTC gives 11:00 minus 12:00, or -3600.
    return long(std::difftime(std::mktime(&utc), std::mktime(&local)));
}

} // namespace

std::string get_timezone_windows()
{
    const std::string tzid = get_tzid();
    if (tzid.empty()) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "%s: Unknown timezone.", "get_timezone_windows");
        return std::string();
    }
    const std::string name = tzid_to_windows(tzid);
    if (!name.empty())
        return name;
    return tzid_to_windows(etc_gmt_zone_for(local_seconds_west()));
}
