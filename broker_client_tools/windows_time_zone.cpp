/*
 * Translates time-zone identifiers into Windows zone names. A table filled from windows_zones.xml
 * is asked first; if it lacks the identifier, the zone's other names from the system's tzdata
 * links are tried. Table and links are kept for the life of the process, but the table is loaded
 * on first need without a lock, so look-ups belong on one thread. A table that fails to load stays
 * uninitialized and is tried again at the next call.
 */
#include "broker_client_tools/windows_time_zone.h"

#include "broker_client_tools/resources_path.h"
#include "broker_client_utils/broker_log.h"
#include "common/event/include/halv_types.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

// Both tables are tens of kilobytes; anything far larger is not one of them.
const std::streamoff kMaxTableBytes = 8 * 1024 * 1024;

WindowsZoneTable f_tz_map;

const char kTzdataLinks[] = "/usr/share/zoneinfo/tzdata.zi";

// Whole file into memory, NUL-terminated; false if missing or oversized.
bool read_bounded(const std::string& path, std::vector<char>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the range check below refuses together with oversized
    // files.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxTableBytes)
        return false;
    in.seekg(0, std::ios::beg);
    // The extra byte stays zero and ends the text for the XML parser and for the string made in
    // TimeZoneAliases::load.
    out.assign(size_t(size) + 1, '\0');
    in.read(out.data(), size);
    return in.gcount() == size;
}

void log_table_problem(const char* format, const char* detail = "")
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, format, "init_tz_map",
                       detail);
}

const TimeZoneAliases& system_aliases()
{
    // Built at the first call and then reused; a missing links file leaves it empty, so no other
    // names are found and nothing fails.
    static const TimeZoneAliases aliases = [] {
        TimeZoneAliases loaded;
        loaded.load(kTzdataLinks);
        return loaded;
    }();
    return aliases;
}

} // namespace

bool WindowsZoneTable::load(const std::string& folder)
{
    const std::string path = folder + "windows_zones.xml";
    if (!std::ifstream(path)) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                           "%s: Timezone conversion file not found in folder %s.", "init_tz_map",
                           folder.c_str());
        return false;
    }
    std::vector<char> text;
    if (!read_bounded(path, text)) {
        log_table_problem("%s: Invalid timezone conversion file: %s", "unreadable or too large");
        return false;
    }

    rapidxml::xml_document<char> document;
    try {
        // rapidxml parses in place and its nodes point into text, so text must outlive document
        // and stay untouched while the nodes are read.
        document.parse<0>(text.data());
    } catch (const rapidxml::parse_error& error) {
        log_table_problem("%s: Invalid timezone conversion file: %s", error.what());
        return false;
    }

    // Each step passes a null on, so a missing level anywhere ends in the single check of zone.
    rapidxml::xml_node<char>* node = document.first_node("supplementalData");
    node = node ? node->first_node("windowsZones") : nullptr;
    node = node ? node->first_node("mapTimezones") : nullptr;
    rapidxml::xml_node<char>* zone = node ? node->first_node("mapZone") : nullptr;
    if (zone == nullptr) {
        log_table_problem("%s: Invalid timezone conversion file.");
        return false;
    }

    for (; zone != nullptr; zone = zone->next_sibling("mapZone")) {
        rapidxml::xml_attribute<char>* type = zone->first_attribute("type");
        rapidxml::xml_attribute<char>* other = zone->first_attribute("other");
        if (type == nullptr || other == nullptr) {
            // One bad entry is logged and skipped; the rest of the table is still loaded.
            log_table_problem("%s: Malformed timezone conversion file.");
            continue;
        }
        // Identifiers are separated by single spaces; a doubled space gives
        // an empty identifier, stored like any other.
        const std::string identifiers(type->value(), type->value_size());
        const std::string windows_name(other->value(), other->value_size());
        std::string::size_type start = 0;
        for (;;) {
            const auto space = identifiers.find(' ', start);
            // For "A B" the first pass takes substr(0, 1); in the last, space is npos and the huge
            // count is cut to the end of the text. An identifier seen again takes the later name.
            m_map[identifiers.substr(start, space - start)] = windows_name;
            if (space == std::string::npos)
                break;
            start = space + 1;
        }
    }
    m_initialized = true;
    return true;
}

std::string WindowsZoneTable::lookup(const std::string& tzid) const
{
    const auto found = m_map.find(tzid);
    return found == m_map.end() ? std::string() : found->second;
}

void TimeZoneAliases::load(const std::string& tzdata_zi_path)
{
    std::vector<char> text;
    if (!read_bounded(tzdata_zi_path, text))
        return;
    std::istringstream lines(std::string(text.data()));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 2 || line[0] != 'L' || line[1] != ' ')
            continue;
        std::istringstream fields(line.substr(2));
        std::string target, alias;
        if (!(fields >> target >> alias))
            continue;
        // A zone can have many aliases but an alias names one zone, so m_links is a multimap and
        // m_targets a plain map.
        m_links.emplace(target, alias);
        m_targets[alias] = target;
    }
}

std::vector<std::string> TimeZoneAliases::other_names(const std::string& tzid) const
{
    std::string target = tzid;
    // An alias is first turned into its target, so that asking with either name reaches the same
    // group; a name that is no alias is taken as a target itself.
    const auto link = m_targets.find(tzid);
    if (link != m_targets.end())
        target = link->second;

    std::vector<std::string> names;
    if (target != tzid)
        names.push_back(target);
    const auto range = m_links.equal_range(target);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second != tzid)
            names.push_back(it->second);
    return names;
}

namespace {

// aliases() is asked only for a name the table lacks: reading the system's
// links costs more than the whole look-up otherwise.
template <typename AliasesSource>
std::string name_in_table_or_by_alias(const WindowsZoneTable& table, AliasesSource aliases, const std::string& tzid)
{
    std::string name = table.lookup(tzid);
    if (!name.empty() || tzid.empty())
        return name;
    for (const std::string& other : aliases().other_names(tzid)) {
        name = table.lookup(other);
        if (!name.empty())
            return name;
    }
    return std::string();
}

} // namespace

std::string windows_name_of(const WindowsZoneTable& table, const TimeZoneAliases& aliases,
                            const std::string& tzid)
{
    // The explicit reference return type keeps the lambda from copying both maps.
    return name_in_table_or_by_alias(table, [&aliases]() -> const TimeZoneAliases& { return aliases; }, tzid);
}

std::string etc_gmt_zone_for(long seconds_west)
{
    std::string zone = "Etc/GMT";
    if (seconds_west == 0)
        return zone;
    if (seconds_west > 0)
        zone += "+";
    zone += std::to_string(seconds_west / 3600);
    // labs keeps the remainder positive for zones to the east: -19800 gives -5 and 1800, hence
    // Etc/GMT-5:30, while 18000 gives Etc/GMT+5.
    const long rest = std::labs(seconds_west) % 3600;
    if (rest >= 60)
        zone += ":" + std::to_string(rest / 60);
    return zone;
}

void ready_windows_zone_table()
{
    if (!f_tz_map.initialized())
        f_tz_map.load(vorix_client_get_resources_path());
}

std::string tzid_to_windows(std::string tzid)
{
    ready_windows_zone_table();
    return name_in_table_or_by_alias(f_tz_map, system_aliases, tzid);
}
