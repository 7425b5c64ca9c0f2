/*
 * Reads the system's time-zone record and turns it into a UTF-8 name, or an empty string when the
 * zone is unknown.
 */
#include "platform/windows/time_zone_win.h"

#include "broker_client_tools/windows_time_zone.h"
#include "broker_client_utils/broker_log.h"

namespace {

std::string utf8_from(const wchar_t* wide, size_t max_chars)
{
    size_t length = 0;
    // A name that fills its whole array may lack a terminator, so the scan also stops at
    // max_chars.
    while (length < max_chars && wide[length] != L'\0')
        ++length;
    if (length == 0)
        return std::string();
    // This call only measures. With an explicit length no terminator is counted, so the string
    // gets exactly the converted bytes: one wide "é" needs two.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string text(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, int(length), &text[0], size, nullptr, nullptr);
    return text;
}

// Takes the bound from the array's type, so it cannot disagree with the field passed in.
template <size_t N>
std::string utf8_from(const WCHAR (&wide)[N])
{
    return utf8_from(wide, N);
}

} // namespace

std::string time_zone_name_from(DWORD zone_id, const DYNAMIC_TIME_ZONE_INFORMATION& zone)
{
    if (zone_id == TIME_ZONE_ID_INVALID) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: Unknown timezone.",
                           "get_timezone_windows");
        return std::string();
    }
    // The standard-time name is localised ("Nepal Normalzeit" on a German
    // system); the broker expects the zone's key, which never is.
    const std::string key = utf8_from(zone.TimeZoneKeyName);
    return key.empty() ? utf8_from(zone.StandardName) : key;
}

std::string get_timezone_windows()
{
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    const DWORD zone_id = GetDynamicTimeZoneInformation(&zone);
    return time_zone_name_from(zone_id, zone);
}
