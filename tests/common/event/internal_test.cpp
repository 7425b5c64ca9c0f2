// Internal pieces reached through the static build of the library.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "control_block.h"
#include "event_test_support.h"
#include "line_format.h"
#include "startup_lines.h"
#include "util_paths.h"

using namespace halv_event_test;
using namespace halv_event_internal;

namespace {

// The file starts out longer than the dump and readable by others. The checks therefore cover
// replacing an existing file, not just creating one.
TEST(PresetPathsFile, IsWrittenPrivatelyAsARegularFile) {
    IsolatedHome home;
    TempDir dir;
    const std::string path = dir.file("paths.txt");
    write_file(path, "an older and much longer content that must not survive\n");
    // Sets the starting mode explicitly, whatever the umask gave. The 0600 checked below must then
    // come from the dump tightening an existing file, since a mode passed to open() applies just
    // to a file it creates.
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
    // The mask drops the file-type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(0600u, status.st_mode & 0777u);
}

// Both halves plant something other than a regular file at the output path. The link checks that
// the content behind it survives, the pipe that the call comes back at all.
TEST(PresetPathsFile, NeverFollowsALinkOrWritesIntoAPipe) {
    IsolatedHome home;
    TempDir dir;
    const std::string target = dir.file("victim");
    write_file(target, "precious\n");
    const std::string link = dir.file("paths_link.txt");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    dump_preset_paths_to(link.c_str());
    EXPECT_EQ("precious\n", read_file(target));

    // Nothing reads from this pipe. A plain blocking open for writing would wait for a reader and
    // hang the test run here.
    const std::string pipe = dir.file("paths_fifo.txt");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    dump_preset_paths_to(pipe.c_str());  // returns instead of blocking or writing
    struct stat status {};
    // lstat looks at the path itself, so a pipe that had been replaced by a link or a regular file
    // would show up.
    ASSERT_EQ(0, lstat(pipe.c_str(), &status));
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

struct RoundCase {
    uint8_t hours, minutes, seconds;
    uint8_t rounded_hours, rounded_minutes;
};

// More than 30 seconds rounds up and exactly 30 does not: 5:30:40 gives 5:31, 5:30:30 stays 5:30.
// The carry runs into the hours, as 5:59:45 gives 6:00, and the hours do not wrap at the end of a
// day: 23:59:59 gives 24:00.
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

// In these cases an own threshold of 5 gives way to the mode (5/4 gives 4), except that 5/5 gives
// 2. For the other own values the larger number wins: 3/2 gives 3, 1/2 gives 2 and 6/9 gives 9.
TEST(EffectiveThreshold, FollowsTheRules) {
    const ThresholdCase cases[] = {
        {5, 2, 2}, {5, 0, 0}, {5, 4, 4}, {5, 5, 2}, {3, 2, 3}, {1, 2, 2}, {6, 0, 6}, {0, 0, 0}, {6, 9, 9},
    };
    for (const ThresholdCase& c : cases)
        EXPECT_EQ(c.effective, effective_threshold(c.own, c.mode)) << c.own << "/" << c.mode;
}

}  // namespace

namespace {

struct LineCase {
    sHALV_TIME_DATE time;
    uint32_t level;
    int32_t result_code;
    const char* category;
    std::string message;
};

// Takes the fields unchecked, so the cases can ask for values outside the usual range, such as
// 1000 milliseconds.
sHALV_TIME_DATE stamp(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                      uint16_t ms) {
    sHALV_TIME_DATE t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.milliseconds = ms;
    return t;
}

// The hand-built line must read exactly like the printf format it replaces,
// cut to 511 bytes with its line feed kept.
TEST(LineFormat, MatchesThePrintfFormOfTheLine) {
    // With a three-digit millisecond value and a result code of up to four characters, everything
    // but the message takes 58 bytes, line feed included. 452 characters thus make a line of 510
    // and 453 one of exactly 511, the longest that stays uncut. Other rows overflow a field: a
    // 17-character category in a width of 15, or a level that prints as -1 once cast to int.
    const LineCase cases[] = {
        {stamp(2014, 11, 19, 16, 58, 48, 123), 2, 0, "CLIENT", "ready"},
        {stamp(2014, 1, 2, 3, 4, 5, 6), 0, -500, "BROKER", "x"},
        {stamp(999, 12, 31, 23, 59, 59, 999), 5, -2147483647 - 1, "PERF_PROVIDER_DLL", ""},
        {stamp(2024, 2, 29, 0, 0, 0, 0), 4294967295u, 2147483647, "", "edge"},
        {stamp(2024, 2, 29, 0, 0, 0, 1000), 3, 12345, "MGMT_VORIX_DATA", std::string(600, 'm')},
        {stamp(2024, 2, 29, 0, 0, 1, 7), 1, -7, "RTOS", std::string(452, 'q')},
        {stamp(2024, 2, 29, 0, 0, 1, 8), 1, -7, "RTOS", std::string(453, 'q')},
    };
    // Shared by all cases on purpose: each one meets the cache as the case before left it. The
    // last two differ in just the milliseconds and the message length, so a stamp reused too
    // eagerly would show.
    StampCache cache{};
    for (const LineCase& c : cases) {
        char expected[4096];
        snprintf(expected, sizeof expected, "%d-%02d-%02dT%02d:%02d:%02d.%03dZ> LVL:%d RC:%4d %15s :%s\n", c.time.year,
                 c.time.month, c.time.day, c.time.hour, c.time.minute, c.time.second, c.time.milliseconds,
                 static_cast<int>(c.level), c.result_code, c.category, c.message.c_str());
        std::string want = expected;
        if (want.size() > 511) want = want.substr(0, 510) + "\n";

        // Three passes per case: without a cache, with the cache left by the previous case, and
        // again with the cache just used for this same time.
        for (StampCache* used : {static_cast<StampCache*>(nullptr), &cache, &cache}) {
            char line[kBufferSize];
            const size_t length = format_calendar_line(line, sizeof line, c.time, LineHeader{c.level, c.result_code, c.category},
                                                       c.message.c_str(), used);
            EXPECT_EQ(want, std::string(line, length));
            // Checks that the terminator stands right behind the returned length.
            EXPECT_EQ(want.size(), strlen(line));
        }
    }
}

// The caller's text formatted into the line reads as printf writes it, for
// the formats the line store handles itself and for those it leaves to
// printf; cut and with its line breaks blanked as before.
std::string line_of(const char* format, ...) {
    char line[kBufferSize];
    va_list args;
    va_start(args, format);
    // The time and header values here are spelled out again as literal text in printf_line_of; a
    // change to one needs the same change in the other.
    const size_t length = format_calendar_line_v(line, sizeof line, stamp(2024, 2, 29, 1, 2, 3, 4),
                                                 LineHeader{2, 0, "CLIENT"}, nullptr, format, args);
    va_end(args);
    return std::string(line, length);
}

// Builds the expected line from vsnprintf and a fixed prefix. Line breaks are blanked before the
// final line feed is added, so that one survives, and the cut to 510 leaves room for it.
std::string printf_line_of(const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::string line = std::string("2024-02-29T01:02:03.004Z> LVL:2 RC:   0          CLIENT :") + message;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    if (line.size() > 510) line.resize(510);
    return line + "\n";
}

TEST(LineFormat, TheCallersTextReadsAsPrintfWritesIt) {
    const std::string long_text(700, 'w');
// The arguments are expanded twice, once for each function, so they must have no side effects.
#define SAME(...) EXPECT_EQ(printf_line_of(__VA_ARGS__), line_of(__VA_ARGS__)) << #__VA_ARGS__
    SAME("plain text, no conversion");
    SAME("%d %i %d %d", 0, -1, 2147483647, -2147483647 - 1);
    SAME("%u %x %X %u", 0u, 0xbeefu, 0xBEEFu, 4294967295u);
    SAME("%ld %lu %lx %lld %llu %llx", -9223372036854775807L - 1, 18446744073709551615UL, 0x1fUL, -5LL,
         18446744073709551615ULL, 0xabcULL);
    SAME("%zu %zd %zx", size_t{12345}, ssize_t{-7}, size_t{255});
    SAME("%s|%s|%s", "text", "", static_cast<const char*>(nullptr));
    SAME("%c%c%c 100%% done", 'a', 'b', 'c');
    // Breaks in the format and in the argument are both replaced, one space for each character, so
    // "\r\n" becomes two spaces.
    SAME("lines\r\nbroken %s", "in\nargs\r");
    SAME("%s", long_text.c_str());
    // The prefix takes 57 bytes, so the cut at 510 keeps 453 of the 700 letters and nothing of "
    // then 5".
    SAME("%s then %d", long_text.c_str(), 5);
    // Left to printf: flags, widths, precisions, other conversions.
    SAME("%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42);
    // "%*d" takes two arguments, 6 as the width and 7 as the value.
    SAME("%.3s|%10s|%-10s|%*d", "abcdef", "right", "left", 6, 7);
    SAME("%f %.2f %e %g", 1.5, 3.14159, 1e10, 0.0001);
    SAME("%p %hd %hhu %o %#x", static_cast<void*>(nullptr), static_cast<short>(-3), static_cast<unsigned char>(250),
         8u, 255u);
#undef SAME
}

}  // namespace

