// Internal pieces reached through the static build of the library.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "control_block.h"
#include "event_test_support.h"
#include "startup_lines.h"
#include "util_paths.h"

using namespace halv_event_test;
using namespace halv_event_internal;

namespace {

TEST(PresetPathsFile, IsWrittenPrivatelyAsARegularFile) {
    IsolatedHome home;
    TempDir dir;
    const std::string path = dir.file("paths.txt");
    write_file(path, "an older and much longer content that must not survive\n");
    chmod(path.c_str(), 0644);
    dump_preset_paths_to(path.c_str());
    const std::string text = read_file(path);
    EXPECT_EQ(0u, text.find("FOLDER_TEMP is '" + home.home() + "/state/")) << text;
    EXPECT_NE(std::string::npos, text.find("\nFOLDER_ROAMING_APP_DATA is '" + home.home() + "/'\n"
                                           "FOLDER_LOCAL_APP_DATA is '" + home.home() + "/'\n"
                                           "FOLDER_PROGRAM_DATA is '/etc/halvane/'\n"));
    EXPECT_EQ(std::string::npos, text.find("older"));
    struct stat status {};
    ASSERT_EQ(0, stat(path.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777u);
}

TEST(PresetPathsFile, NeverFollowsALinkOrWritesIntoAPipe) {
    IsolatedHome home;
    TempDir dir;
    const std::string target = dir.file("victim");
    write_file(target, "precious\n");
    const std::string link = dir.file("paths_link.txt");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    dump_preset_paths_to(link.c_str());
    EXPECT_EQ("precious\n", read_file(target));

    const std::string pipe = dir.file("paths_fifo.txt");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    dump_preset_paths_to(pipe.c_str());  // returns instead of blocking or writing
    struct stat status {};
    ASSERT_EQ(0, lstat(pipe.c_str(), &status));
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

struct RoundCase {
    uint8_t hours, minutes, seconds;
    uint8_t rounded_hours, rounded_minutes;
};

TEST(ZoneOffset, RoundsToWholeMinutes) {
    const RoundCase cases[] = {
        {5, 30, 40, 5, 31}, {5, 59, 45, 6, 0}, {5, 30, 30, 5, 30}, {0, 0, 31, 0, 1}, {23, 59, 59, 24, 0},
    };
    for (const RoundCase& c : cases) {
        sHALV_TZ_OFFSET offset{};
        offset.hours = c.hours;
        offset.minutes = c.minutes;
        offset.seconds = c.seconds;
        const sHALV_TZ_OFFSET rounded = round_offset_to_minutes(offset);
        EXPECT_EQ(c.rounded_hours, rounded.hours);
        EXPECT_EQ(c.rounded_minutes, rounded.minutes);
    }
}

struct ThresholdCase {
    uint32_t own, mode, effective;
};

TEST(EffectiveThreshold, FollowsTheRules) {
    const ThresholdCase cases[] = {
        {5, 2, 2}, {5, 0, 0}, {5, 4, 4}, {5, 5, 2}, {3, 2, 3}, {1, 2, 2}, {6, 0, 6}, {0, 0, 0}, {6, 9, 9},
    };
    for (const ThresholdCase& c : cases)
        EXPECT_EQ(c.effective, effective_threshold(c.own, c.mode)) << c.own << "/" << c.mode;
}

}  // namespace
