// Time services and the start-up lines that show the zone offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_time.h"

using namespace halv_event_test;

namespace {

sHALV_TIME_DATE at(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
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

// Switches the time zone of the whole process for one scope and then restores it. tzset follows
// each change because functions such as localtime_r need not look at TZ again by themselves.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        const char* old = getenv("TZ");
        m_had = old != nullptr;
        // Copied at once, since the setenv below may invalidate the pointer from getenv.
        if (m_had) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        // A variable that was unset is removed again rather than left empty, as the two can mean
        // different zones.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

TEST(Time, DifferenceOfTwoRecords) {
    ZoneGuard zone("UTC0");
    // The milliseconds take part in the result: 48.500 less 47.750 is 0.75 seconds.
    EXPECT_DOUBLE_EQ(0.75, halv_time_diff(at(2014, 11, 19, 16, 58, 48, 500), at(2014, 11, 19, 16, 58, 47, 750)));
    EXPECT_DOUBLE_EQ(86400.0, halv_time_diff(at(2014, 11, 20, 0, 0, 0, 0), at(2014, 11, 19, 0, 0, 0, 0)));
    // Month 0 makes a record invalid: it counts as all-zero fields.
    const double invalid = halv_time_diff(at(2014, 0, 19, 16, 58, 48, 500), at(2014, 11, 19, 16, 58, 47, 750));
    // November 2014 is about 1.4e9 seconds after the start of 1970, so a record of zero fields
    // lies more than 1e9 seconds before it.
    EXPECT_LT(invalid, -1e9);
}

struct OffsetCase {
    const char* zone;
    uint32_t sign;
    uint8_t hours, minutes, seconds;
    const char* printed;
};

TEST(Time, ZoneOffsetAndItsRoundingInTheStartupLine) {
    // POSIX zone texts count westwards, so "IST-5:30:40" is ahead of UTC and has sign 0, while
    // "PST8" has sign 1. The printed offset is rounded to minutes: 40 seconds round up, exactly 30
    // do not, and 5:59:45 carries over to 06:00. The CET case expects its standard offset in
    // summer too.
    const OffsetCase cases[] = {
        {"IST-5:30:40", 0, 5, 30, 40, "+05:31"}, {"XST-5:59:45", 0, 5, 59, 45, "+06:00"},
        {"YST-5:30:30", 0, 5, 30, 30, "+05:30"}, {"PST8", 1, 8, 0, 0, "-08:00"},
        {"UTC0", 0, 0, 0, 0, "+00:00"},          {"CET-1CEST,M3.5.0,M10.5.0/3", 0, 1, 0, 0, "+01:00"},
    };
    for (const OffsetCase& c : cases) {
        // The zone must be set before the library starts, because the start-up line prints the
        // offset. Each pass has its own folder, so its log holds just these three lines.
        ZoneGuard zone(c.zone);
        sHALV_TZ_OFFSET offset{};
        ASSERT_EQ(0, halv_time_get_tz_offset(&offset));
        EXPECT_EQ(c.sign, offset.sign) << c.zone;
        EXPECT_EQ(c.hours, offset.hours) << c.zone;
        EXPECT_EQ(c.minutes, offset.minutes) << c.zone;
        EXPECT_EQ(c.seconds, offset.seconds) << c.zone;

        IsolatedHome home;
        TempDir dir;
        ASSERT_EQ(0, halv_event_init_defaults_ext("vorix_client", dir.path().c_str(), "", 0, 0, 0, 0, 0, 10, 1));
        const auto lines = split_lines(read_file(halv_event_get_log_file_path()));
        ASSERT_EQ(3u, lines.size()) << c.zone;
        // The '+' of an offset is an operator in a regular expression and gets a backslash;
        // "-08:00" passes unchanged. The pattern must match the whole line, including its newline.
        const std::regex local_time(std::string(R"(\S+Z> LVL:2 RC:   0          COMMON :local time )") +
                                    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})" +
                                    std::regex_replace(c.printed, std::regex(R"(\+)"), R"(\+)") + "\n");
        EXPECT_TRUE(std::regex_match(lines[0], local_time)) << c.zone << ": " << lines[0];
        EXPECT_NE(std::string::npos, lines[1].find("COMMON :-- vorix_client begins.\n"));
        EXPECT_NE(std::string::npos, lines[2].find("COMMON :--------------------------\n"));
    }
}

TEST(Time, StartupCanAddSystemInformationAndFolders) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, halv_event_init_defaults("vorix_client", dir.path().c_str(), 1, 1, 0));
    const std::string log = read_file(halv_event_get_log_file_path());
    EXPECT_NE(std::string::npos, log.find("COMMON :**** System Info\n"));
    EXPECT_NE(std::string::npos, log.find("COMMON :FOLDER_TEMP               = '" + home.home() + "/state/"));
    EXPECT_NE(std::string::npos, log.find("COMMON :FOLDER_PROGRAM_DATA       = '/etc/halvane/'\n"));
    EXPECT_NE(std::string::npos, log.find("COMMON :FOLDER_LOCAL_APP_DATA     = '" + home.home() + "/'\n"));
    EXPECT_NE(std::string::npos, log.find("COMMON :FOLDER_ROAMING_APP_DATA   = '" + home.home() + "/'\n"));
    // A missing entry gives npos, the largest position, so these comparisons check the order of
    // entries found above.
    EXPECT_LT(log.find("FOLDER_TEMP"), log.find("FOLDER_PROGRAM_DATA"));
    EXPECT_LT(log.find("FOLDER_LOCAL_APP_DATA"), log.find("FOLDER_ROAMING_APP_DATA"));
}

TEST(Time, SplittingMilliseconds) {
    uint32_t seconds = 1, ms = 1;
    halv_time_calc_time(999, &seconds, &ms);
    EXPECT_EQ(0u, seconds);
    EXPECT_EQ(999u, ms);
    sHALV_RTOS_TIME rtos{};
    // 93784005 ms are 93784 s and 5 ms, and converting back gives the same number, so one tick is
    // one millisecond.
    halv_rtos_time_calc_time(93784005u, &rtos);
    EXPECT_EQ(93784u, rtos.seconds);
    EXPECT_EQ(5u, rtos.milliseconds);
    EXPECT_EQ(93784005u, halv_rtos_time_calc_ticks(&rtos));
}

TEST(Time, CalendarFieldsMatchTheSystemClock) {
    ZoneGuard zone("UTC0");
    sHALV_TIME_DATE utc{};
    ASSERT_EQ(0, halv_time_get_gmtime_now(&utc));
    const time_t now = time(nullptr);
    struct tm expected {};
    gmtime_r(&now, &expected);
    // The tm fields count years from 1900 and months from 0, the library's record uses plain
    // calendar numbers. Hours and smaller fields are not compared, as the clock moves on between
    // the two readings.
    EXPECT_EQ(expected.tm_year + 1900, utc.year);
    EXPECT_EQ(expected.tm_mon + 1, utc.month);
    EXPECT_EQ(expected.tm_mday, utc.day);
    EXPECT_LT(utc.milliseconds, 1000);
    int weekday = -1, year = 0;
    // Outputs that are not wanted may be null; here the year and the weekday are asked for, with
    // Sunday as 0.
    ASSERT_EQ(0, halv_gmtime_now(&year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &weekday));
    EXPECT_EQ(expected.tm_wday, weekday);
    EXPECT_EQ(utc.year, year);
}

TEST(Time, UptimeAndMonotonicClocksAdvance) {
    uint32_t d, h, m, s, ms;
    ASSERT_EQ(0, halv_time_get_uptime(&d, &h, &m, &s, &ms));
    EXPECT_LT(h, 24u);
    EXPECT_LT(m, 60u);
    EXPECT_LT(s, 60u);
    EXPECT_LT(ms, 1000u);
    // A single null output is enough for the call to be refused.
    EXPECT_EQ(-502, halv_time_get_uptime(&d, &h, &m, &s, nullptr));
    const uint64_t before = halv_rtos_clock_get_us();
    ASSERT_EQ(0, halv_sleep(2));
    // The sleep of 2 ms must last at least 2000 microseconds. There is no upper bound, since the
    // scheduler may wake the thread late.
    EXPECT_GE(halv_rtos_clock_get_us() - before, 2000u);
    struct timespec ts {};
    EXPECT_EQ(0, rtos_clock_gettime(CLOCK_MONOTONIC, &ts));
}

}  // namespace
