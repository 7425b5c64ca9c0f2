#pragma once

#include <map>
#include <string>
#include <vector>

// Zone identifiers (such as Europe/Berlin) to Windows zone names (such as
// W. Europe Standard Time), read from the CLDR windowsZones table.
class WindowsZoneTable {
public:
    // Reads `folder` + "windows_zones.xml" into the map. True once the whole
    // table was read; a failure is logged and keeps what was stored before it.
    bool load(const std::string& folder);
    bool initialized() const { return m_initialized; }
    // The Windows name, or empty.
    std::string lookup(const std::string& tzid) const;

private:
    std::map<std::string, std::string> m_map;
    bool m_initialized = false;
};

// Alternative names the system's time-zone database links to one zone
// (Asia/Kolkata and Asia/Calcutta), read from tzdata's "L target alias" lines.
class TimeZoneAliases {
public:
    void load(const std::string& tzdata_zi_path);
    // Every other name of the zone `tzid` names, in no particular order.
    std::vector<std::string> other_names(const std::string& tzid) const;

private:
    std::multimap<std::string, std::string> m_links; // target -> alias
    std::map<std::string, std::string> m_targets;    // alias -> target
};

// Windows name of `tzid` from `table`, trying the zone's other names when the
// table lists it under one of those.
std::string windows_name_of(const WindowsZoneTable& table, const TimeZoneAliases& aliases,
                            const std::string& tzid);

// "Etc/GMT" with the offset west of Greenwich (seconds) as hours and minutes.
std::string etc_gmt_zone_for(long seconds_west);

// The system time zone's identifier, such as America/New_York; empty on failure.
std::string get_tzid();
// The same from given sources: the TZ value (may be null), a file holding the
// zone name and the localtime link.
std::string tzid_from(const char* tz_env, const std::string& timezone_file,
                      const std::string& localtime_link);

// The Windows zone name of `tzid`, from the resource table; empty when none.
std::string tzid_to_windows(std::string tzid);

// Reads the resource table now unless it was read already, so that the first
// look-up finds it ready. Not thread-safe: call it on the thread that looks up.
void ready_windows_zone_table();

// The local time zone as a Windows zone name; empty when none can be found.
std::string get_timezone_windows();
