// Which lines the filter lets through: category levels, the filter mode and
// the entry point's range checks.
#include <gtest/gtest.h>

#include <string>

#include "event_test_support.h"
#include "halv_event.h"

using namespace halv_event_test;

namespace {

// Matching from the " :" before the text to the line feed after it finds whole messages only.
// Without the line feed, "cat 1" would also be found in the line of "cat 109".
bool written(const std::string& log, const std::string& message) {
    return log.find(" :" + message + "\n") != std::string::npos;
}

struct FilterRow {
    uint32_t own_level;  // of category 109
    uint32_t filter_mode;
    uint32_t level;
    bool in_109;     // line of category 109 written
    bool in_other;   // same level in category 42 (left at "follow the mode")
};

TEST(EventFilter, OwnLevelAndFilterModeDecideWhatIsWritten) {
    // A line passes when its level is at most the larger of the category's own level and the
    // filter mode. Own level 5 leaves the decision to the mode, and 6 opens the category up to
    // level 4. So {1, 2, 2} is written, since own level 1 does not narrow mode 2, while {4, 1, 4}
    // passes in category 109 but not in 42, where mode 1 is the limit.
    const FilterRow rows[] = {
        {5, 2, 0, true, true},   {5, 2, 2, true, true},    {5, 2, 3, false, false}, {5, 2, 4, false, false},
        {3, 2, 3, true, false},  {3, 2, 4, false, false},  {1, 2, 2, true, true},   {1, 2, 3, false, false},
        {6, 0, 4, true, false},  {6, 0, 5, false, false},  {0, 0, 0, true, true},   {0, 0, 1, false, false},
        {5, 4, 4, true, true},   {4, 4, 4, true, true},    {2, 4, 4, true, true},   {5, 0, 1, false, false},
        {4, 1, 4, true, false},  {4, 1, 2, true, false},
    };
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    int row_number = 0;
    for (const FilterRow& row : rows) {
        ++row_number;
        ASSERT_EQ(0, halv_event_set_filter_mode(row.filter_mode));
        ASSERT_EQ(0, halv_event_set_log_level(109, row.own_level));
        // The row number keeps the texts apart, because lines of earlier rows stay in the same
        // log.
        const std::string mine = "row " + std::to_string(row_number) + " client";
        const std::string other = "row " + std::to_string(row_number) + " other";
        mHALV_EVENT_LOG_MESSAGE(109, row.level, 0, "%s", mine.c_str());
        mHALV_EVENT_LOG_MESSAGE(42, row.level, 0, "%s", other.c_str());
        const std::string log = read_file(halv_event_get_log_file_path());
        EXPECT_EQ(row.in_109, written(log, mine)) << "row " << row_number;
        EXPECT_EQ(row.in_other, written(log, other)) << "row " << row_number;
    }
}

TEST(EventFilter, AFilterModeOfFiveFromTheRecordCountsAsTwo) {
    IsolatedHome home;
    TempDir dir;
    // The init record accepts 5 and treats it as 2, whereas halv_event_set_filter_mode refuses 5
    // with -501.
    ASSERT_EQ(0, init_into(dir.path(), 5));
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "level two");
    mHALV_EVENT_LOG_MESSAGE(109, 3, 0, "level three");
    const std::string log = read_file(halv_event_get_log_file_path());
    EXPECT_TRUE(written(log, "level two"));
    EXPECT_FALSE(written(log, "level three"));
}

TEST(EventFilter, CategoryZeroSetsEveryCategory) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    ASSERT_EQ(0, halv_event_set_log_level(0, 4));
    // 0 and 139 are the ends of the category range. Level 4 is above the default mode of
    // init_into, so these lines depend on the call for category 0.
    for (uint32_t category : {0u, 1u, 109u, 139u}) {
        EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(category, 4, 0, "cat %u", category));
    }
    const std::string log = read_file(halv_event_get_log_file_path());
    for (const char* message : {"cat 0", "cat 1", "cat 109", "cat 139"}) EXPECT_TRUE(written(log, message)) << message;
}

TEST(EventFilter, OutOfRangeArgumentsAreRefusedAndChangeNothing) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    // These are the first values past each range: categories end at 139, own levels at 6 and
    // filter modes at 4.
    EXPECT_EQ(-501, halv_event_set_log_level(140, 2));
    EXPECT_EQ(-501, halv_event_set_log_level(109, 7));
    EXPECT_EQ(-501, halv_event_set_filter_mode(5));
    EXPECT_EQ(-501, mHALV_EVENT_LOG_MESSAGE(140, 0, 0, "bad category"));
    // The filter looks at the level before the category is checked: category 140 is an error at
    // level 0, but gives 0 at level 5, which is dropped.
    EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(140, 5, 0, "level checked first"));
    EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(139, 0, 0, "last category"));
    mHALV_EVENT_LOG_MESSAGE(109, 3, 0, "still filtered");
    const std::string log = read_file(halv_event_get_log_file_path());
    EXPECT_TRUE(written(log, "last category"));
    EXPECT_FALSE(written(log, "still filtered"));
    EXPECT_EQ(std::string::npos, log.find("event_filter_mode"));
}

TEST(EventFilter, ChangingTheFilterModeIsLoggedUnderTheOldMode) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    halv_event_register_date_time_cback(fixed_date_time_cback, nullptr);
    // Each change logs a line at level 0, which passes even in mode 0, so the step from 0 to 3 is
    // recorded too.
    ASSERT_EQ(0, halv_event_set_filter_mode(4));
    ASSERT_EQ(0, halv_event_set_filter_mode(0));
    ASSERT_EQ(0, halv_event_set_filter_mode(3));
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:0 RC:   0          COMMON :Setting vorix.event_filter_mode to 4\n"
              "2014-11-19T16:58:48.123Z> LVL:0 RC:   0          COMMON :Setting vorix.event_filter_mode to 0\n"
              "2014-11-19T16:58:48.123Z> LVL:0 RC:   0          COMMON :Setting vorix.event_filter_mode to 3\n",
              read_file(halv_event_get_log_file_path()));
}

TEST(EventFilter, ADisabledLogWritesNothing) {
    IsolatedHome home;
    TempDir dir;
    sHALV_EVENT_INIT_PARAMS params{};
    params.enabled = 0;
    params.filter_mode = 4;
    snprintf(params.log_folder, sizeof params.log_folder, "%s", dir.path().c_str());
    snprintf(params.app_name, sizeof params.app_name, "quiet");
    ASSERT_EQ(0, halv_event_init(&params));
    EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(109, 0, 0, "nobody hears"));
    // read_file gives an empty text for a missing file as well, so this holds whether or not a
    // file was made.
    EXPECT_EQ("", read_file(halv_event_get_log_file_path()));
}

}  // namespace
