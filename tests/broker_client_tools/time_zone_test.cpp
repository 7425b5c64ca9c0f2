/*
 * Checks how a time zone identifier is found and turned into a Windows zone name. Most cases write
 * their own table or link file into a temporary folder, load it, and then look identifiers up,
 * alone or with aliases for those the table lacks. A few use the process environment and the
 * resources folder of the build instead. The rest cover what surrounds the lookup: offsets written
 * as Etc/GMT names, the places an identifier is read from, and the choice of resources folder.
 */
#include "broker_client_tools/resources_path.h"
#include "broker_client_tools/windows_time_zone.h"

#include "LogCapture.h"
#include "TempFolder.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// Wraps the given mapZone elements in the elements load expects around them. An empty argument
// gives a well-formed table without entries, which the NoMapZone case relies on.
std::string table_xml(const std::string& zones)
{
    return "<?xml version=\"1.0\"?>\n<supplementalData><version number=\"1\"/>"
           "<windowsZones><mapTimezones otherVersion=\"1\">" +
           zones + "</mapTimezones></windowsZones></supplementalData>\n";
}

TEST(WindowsZoneTable, MapsEveryIdentifierOfAnEntry)
{
    TempFolder dir;
    dir.write("windows_zones.xml",
              table_xml("<mapZone other=\"W. Europe Standard Time\" territory=\"001\" "
                        "type=\"Europe/Berlin\"/>"
                        "<mapZone other=\"Central Standard Time\" territory=\"US\" "
                        "type=\"America/Chicago America/Indiana/Knox America/Menominee\"/>"
                        "<mapZone other=\"Later Name\" type=\"Europe/Berlin\"/>"));
    WindowsZoneTable table;
    ASSERT_TRUE(table.load(dir.folder()));
    EXPECT_TRUE(table.initialized());
    struct Row {
        const char* tzid;
        const char* windows;
    };
    // The type attribute is a space-separated list, so one entry serves three American
    // identifiers. Europe/Berlin appears in two entries and the later one wins. Identifiers that
    // are not in the table, here including the empty one, give an empty name.
    for (Row row : {Row{"America/Chicago", "Central Standard Time"},
                    Row{"America/Indiana/Knox", "Central Standard Time"},
                    Row{"America/Menominee", "Central Standard Time"},
                    Row{"Europe/Berlin", "Later Name"}, Row{"Europe/Paris", ""}, Row{"", ""}})
        EXPECT_EQ(table.lookup(row.tzid), row.windows) << row.tzid;
}

// One faulty file and what load makes of it. The complete flag is expected from both load and
// initialized, log must match the captured lines exactly, and an empty kept_tzid means no lookup
// is made afterwards.
struct BadTableCase {
    const char* name;
    std::string content;
    bool complete;
    std::vector<std::string> log;
    std::string kept_tzid;
    std::string kept_name;
};

class BadTables : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(BadTables, AreLoggedAndKeepWhatWasRead)
{
    const BadTableCase& c = GetParam();
    TempFolder dir;
    dir.write("windows_zones.xml", c.content);
    LogCapture log;
    WindowsZoneTable table;
    EXPECT_EQ(table.load(dir.folder()), c.complete);
    EXPECT_EQ(table.initialized(), c.complete);
    EXPECT_EQ(log.detailed(), c.log);
    if (!c.kept_tzid.empty()) {
        EXPECT_EQ(table.lookup(c.kept_tzid), c.kept_name);
    }
}

void PrintTo(const BadTableCase& row, std::ostream* out)
{
    *out << row.name;
}

// The first three files yield no usable entry, so load fails with one log line. In
// EntryWithoutName the Oslo entry lacks its other attribute and is logged, yet Tokyo is still
// stored and load succeeds.
INSTANTIATE_TEST_SUITE_P(
    Files, BadTables,
    ::testing::Values(
        BadTableCase{"NotXml", "<supplementalData><windowsZones>", false,
                     {"S2 C0 init_tz_map: Invalid timezone conversion file: unexpected end of data"}, "", ""},
        BadTableCase{"NoMapTimezones", "<supplementalData><windowsZones/></supplementalData>", false,
                     {"S2 C0 init_tz_map: Invalid timezone conversion file."}, "", ""},
        BadTableCase{"NoMapZone", table_xml(""), false,
                     {"S2 C0 init_tz_map: Invalid timezone conversion file."}, "", ""},
        BadTableCase{"EntryWithoutName",
                     table_xml("<mapZone type=\"Europe/Oslo\"/>"
                               "<mapZone other=\"Tokyo Standard Time\" type=\"Asia/Tokyo\"/>"),
                     true, {"S2 C0 init_tz_map: Malformed timezone conversion file."},
                     "Asia/Tokyo", "Tokyo Standard Time"}));

// Splitting at each single space turns the doubled one into three identifiers: A/One, an empty one
// and A/Two. The empty lookup therefore finds X Time here.
TEST(WindowsZoneTable, DoubledSpaceStoresAnEmptyIdentifier)
{
    TempFolder dir;
    dir.write("windows_zones.xml", table_xml("<mapZone other=\"X Time\" type=\"A/One  A/Two\"/>"));
    WindowsZoneTable table;
    ASSERT_TRUE(table.load(dir.folder()));
    EXPECT_EQ(table.lookup("A/One"), "X Time");
    EXPECT_EQ(table.lookup("A/Two"), "X Time");
    EXPECT_EQ(table.lookup(""), "X Time");
}

// A failed load leaves nothing behind that would stop the next attempt or silence its message, so
// two calls give the same line twice.
TEST(WindowsZoneTable, MissingFileIsLoggedOnEveryAttempt)
{
    TempFolder dir;
    LogCapture log;
    WindowsZoneTable table;
    EXPECT_FALSE(table.load(dir.folder()));
    EXPECT_FALSE(table.load(dir.folder()));
    const std::string line = "S1 C-500 init_tz_map: Timezone conversion file not found in folder " +
                             dir.folder() + ".";
    EXPECT_EQ(log.detailed(), (std::vector<std::string>{line, line}));
}

// An L line gives the target first and the link name second. Asia/Kolkata is not in the table but
// its link Asia/Calcutta is, so the search has to go from a target to its other names. A line with
// only one name adds nothing.
TEST(TimeZoneAliases, OlderNamesInTheTableAreFoundThroughTheSystemLinks)
{
    TempFolder dir;
    dir.write("windows_zones.xml",
              table_xml("<mapZone other=\"India Standard Time\" type=\"Asia/Calcutta\"/>"
                        "<mapZone other=\"Nepal Standard Time\" type=\"Asia/Katmandu\"/>"));
    const std::string links = dir.write("tzdata.zi", "# comment\n"
                                                     "Z Asia/Kolkata 5:53:28 - LMT 1854 Jun 28\n"
                                                     "L Asia/Kolkata Asia/Calcutta\n"
                                                     "L Asia/Kathmandu Asia/Katmandu\n"
                                                     "L Broken\n");
    WindowsZoneTable table;
    ASSERT_TRUE(table.load(dir.folder()));
    TimeZoneAliases aliases;
    aliases.load(links);
    struct Row {
        const char* tzid;
        const char* windows;
    };
    for (Row row : {Row{"Asia/Kolkata", "India Standard Time"},
                    Row{"Asia/Calcutta", "India Standard Time"},
                    Row{"Asia/Kathmandu", "Nepal Standard Time"}, Row{"Asia/Tokyo", ""},
                    Row{"Broken", ""}})
        EXPECT_EQ(windows_name_of(table, aliases, row.tzid), row.windows) << row.tzid;
}

TEST(TzidToWindows, UsesTheShippedTableAndTheSystemAliases)
{
    // The CLDR table is copied into the build tree's resources folder.
    EXPECT_EQ(tzid_to_windows("Europe/Berlin"), "W. Europe Standard Time");
    EXPECT_EQ(tzid_to_windows("America/Chicago"), "Central Standard Time");
    EXPECT_EQ(tzid_to_windows("Asia/Kolkata"), "India Standard Time");
    // Etc/GMT names count hours west as positive, so GMT+5 is five hours behind UTC.
    EXPECT_EQ(tzid_to_windows("Etc/GMT+5"), "SA Pacific Standard Time");
    EXPECT_EQ(tzid_to_windows("Etc/GMT-5:30"), "");
    EXPECT_EQ(tzid_to_windows("Nowhere/Special"), "");
}

TEST(TimezoneWindows, UtcMachineGetsAName)
{
    // The process zone is fixed here so that the answer does not depend on
    // the machine running the test.
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned. The checks below are
    // EXPECT and not ASSERT, since an early return would skip restoring TZ for later tests.
    const std::string saved = old ? old : "";
    setenv("TZ", "Etc/UTC", 1);
    EXPECT_EQ(get_tzid(), "Etc/UTC");
    EXPECT_EQ(get_timezone_windows(), "UTC");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

// Offsets are in seconds and positive to the west, the same sign the Etc names use: 18000 / 3600
// gives +5, and -3600 gives -1.
struct EtcCase {
    long seconds_west;
    const char* zone;
};

class EtcGmtTable : public ::testing::TestWithParam<EtcCase> {};

TEST_P(EtcGmtTable, FormatsTheOffset)
{
    EXPECT_EQ(etc_gmt_zone_for(GetParam().seconds_west), GetParam().zone);
}

void PrintTo(const EtcCase& row, std::ostream* out)
{
    *out << "west_" + halv_test::param_name(row.seconds_west);
}

// Minutes show only when they are not zero: -20700 is 5 hours and 2700 seconds, giving -5:45. An
// offset of 0 has neither sign nor hour, while 59 seconds come to no full minute but still print
// +0.
INSTANTIATE_TEST_SUITE_P(Offsets, EtcGmtTable,
                         ::testing::Values(EtcCase{0, "Etc/GMT"}, EtcCase{18000, "Etc/GMT+5"},
                                           EtcCase{-19800, "Etc/GMT-5:30"},
                                           EtcCase{-3600, "Etc/GMT-1"},
                                           EtcCase{-20700, "Etc/GMT-5:45"},
                                           EtcCase{12600, "Etc/GMT+3:30"},
                                           EtcCase{-50400, "Etc/GMT-14"},
                                           EtcCase{59, "Etc/GMT+0"}));

TEST(Tzid, ReadsTzThenTheZoneFileThenTheLocaltimeLink)
{
    TempFolder dir;
    const std::string zone_file = dir.write("timezone", "  America/New_York \n");
    const std::string link = dir.folder() + "localtime";
    // The expected name is what follows zoneinfo/ in the link's target, with posix/ dropped.
    // symlink succeeds whether or not the target exists.
    ASSERT_EQ(symlink("../usr/share/zoneinfo/posix/Europe/Paris", link.c_str()), 0);
    const std::string missing = dir.folder() + "missing";
    struct Row {
        const char* tz;
        std::string file;
        std::string link;
        const char* expected;
    };
    // TZ wins when set, with a leading colon or a zoneinfo path and its right/ prefix removed. An
    // unset or empty TZ passes the search on to the file, whose surrounding blanks are trimmed,
    // and then to the link. With no source left the result is empty.
    for (const Row& row : {Row{":Europe/Berlin", zone_file, link, "Europe/Berlin"},
                           Row{"Asia/Tokyo", zone_file, link, "Asia/Tokyo"},
                           Row{"/usr/share/zoneinfo/right/Asia/Seoul", missing, link, "Asia/Seoul"},
                           Row{nullptr, zone_file, link, "America/New_York"},
                           Row{"", missing, link, "Europe/Paris"},
                           Row{nullptr, missing, missing, ""}})
        EXPECT_EQ(tzid_from(row.tz, row.file, row.link), row.expected)
            << (row.tz ? row.tz : "(no TZ)");
}

TEST(ResourcesPath, FindsTheFolderHoldingTheZoneTable)
{
    const std::string folder = vorix_client_get_resources_path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(access((folder + "windows_zones.xml").c_str(), R_OK), 0) << folder;

    TempFolder a, b;
    b.write("windows_zones.xml", "x");
    EXPECT_EQ(first_folder_holding("windows_zones.xml", {a.folder(), b.folder()}), b.folder());
    // If no folder holds the file, the first one in the list comes back rather than an empty
    // string.
    EXPECT_EQ(first_folder_holding("other.xml", {a.folder(), b.folder()}), a.folder());
}

// The installed layout wins over a build tree the program happens to sit in;
// a build tree counts only when CMake configured it (its CMakeCache.txt).
TEST(ResourcesPath, FindsTheInstalledTableThenTheBuildTreesRelativeToTheProgram)
{
    TempFolder root;
    const std::string r = root.folder();
    for (const char* folder : {"usr/bin", "usr/share/vorix_client", "build/client", "build/tests/deep/er",
                               "build/resources", "plain/client", "plain/resources"})
        std::filesystem::create_directories(r + folder);
    for (const char* file : {"usr/share/vorix_client/windows_zones.xml", "build/CMakeCache.txt",
                             "build/resources/windows_zones.xml", "plain/resources/windows_zones.xml"})
        root.write(file, "x");

    struct Row {
        const char* program_folder;
        std::string expected;
    };
    // The result is joined, not normalised, so usr/bin/../share stays in it. From
    // build/tests/deep/er the search climbs three levels to the folder with CMakeCache.txt. The
    // plain tree has a table but no cache file, so the program's own folder is returned.
    for (const Row& row : {Row{"usr/bin/", r + "usr/bin/../share/vorix_client/"},
                           Row{"build/client/", r + "build/resources/"},
                           Row{"build/tests/deep/er/", r + "build/resources/"},
                           Row{"build/", r + "build/resources/"},
                           Row{"plain/client/", r + "plain/client/"}})
        EXPECT_EQ(resources_folder_for(r + row.program_folder), row.expected) << row.program_folder;
}

} // namespace
