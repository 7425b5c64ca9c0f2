/*
 * Checks how broker log messages are formatted, given a level and written to the event log. The
 * formatting tests call format_broker_text through a small variadic wrapper, while the logging
 * tests send messages through BROKER_LOG_MESSAGE and read the log file back. The fixture opens one
 * log for its whole suite and installs the hook, so lines from its tests collect in the same file.
 * The severity mapping is tested on its own and needs no log.
 */
#include "client/BrokerLogHook.h"

#include "ClientTestSupport.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

namespace {

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and the variable arguments start at 3. It stands on a separate declaration because GCC
// does not accept it in this place on a definition.
std::string format(std::size_t max_text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string format(std::size_t max_text, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string text = format_broker_text(fmt, args, max_text);
    va_end(args);
    return text;
}

class BrokerLogHookTest : public ::testing::Test
{
protected:
    // The log is opened before the hook is installed, so that a message arriving through the hook
    // finds it open.
    static void SetUpTestSuite()
    {
        s_home = new LoggedHome("vorix_client_hook_test");
        ASSERT_TRUE(s_home->log_open());
        ASSERT_EQ(halv_event_set_filter_mode(4), 0);
        set_broker_log_function(broker_log_message);
    }
    static void TearDownTestSuite()
    {
        // The hook is removed first, because deleting the home closes the log it writes to.
        set_broker_log_function(nullptr);
        delete s_home;
    }
    static LoggedHome* s_home;
};

LoggedHome* BrokerLogHookTest::s_home = nullptr;

TEST_F(BrokerLogHookTest, EveryGrowthStepFormatsFromFreshArguments)
{
    // Several growth steps with many arguments: a reused argument list would
    // read past its end or repeat wrong values.
    const std::string long_text(300, 'x');
    EXPECT_EQ(format(kBrokerLogMaxText, "%s|%d|%s|%ld|%s", "alpha", 42, long_text.c_str(), 7L, "omega"),
              "alpha|42|" + long_text + "|7|omega");
}

TEST_F(BrokerLogHookTest, GrowthStopsAtTheBound)
{
    const std::string huge(1000, 'y');
    const std::string text = format(100, "%s", huge.c_str());
    EXPECT_LE(text.size(), 100u);
    // The bound does not fix the exact length, so the text is compared with a prefix of its own
    // length.
    EXPECT_EQ(text, huge.substr(0, text.size()));
}

TEST_F(BrokerLogHookTest, MessageIsLoggedInTheBrokerCategoryAndNeverUsedAsAFormat)
{
    // The argument holds conversions itself. If the finished text were used as a format again, %s
    // and %n would read arguments that do not exist; instead they must appear in the log
    // unchanged.
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, -500, "reply was %s", "100%s %n %d done");
    const std::string log = current_log_text();
    EXPECT_NE(log.find("reply was 100%s %n %d done"), std::string::npos) << log;
    EXPECT_NE(log.find("LVL:1 RC:-500"), std::string::npos);
    EXPECT_NE(log.find("BROKER :reply was"), std::string::npos);
}

struct SeverityCase
{
    int severity;
    unsigned level;
};

class SeverityMappingTest : public ::testing::TestWithParam<SeverityCase>
{
};

// Values outside 0 to 3 go to level 4 on either side: 9 gives 4, and so does -1.
TEST_P(SeverityMappingTest, ZeroToThreeKeepTheirLevelEverythingElseIsFour)
{
    EXPECT_EQ(broker_severity_to_level(GetParam().severity), GetParam().level);
}

void PrintTo(const SeverityCase& row, std::ostream* out)
{
    *out << "severity_" + halv_test::param_name(row.severity);
}

INSTANTIATE_TEST_SUITE_P(Values, SeverityMappingTest,
                         ::testing::Values(SeverityCase{0, 0}, SeverityCase{1, 1}, SeverityCase{2, 2},
                                           SeverityCase{3, 3}, SeverityCase{4, 4}, SeverityCase{9, 4},
                                           SeverityCase{-1, 4}));

// Follows an out-of-range severity through to the file. The return code is padded to four
// characters, so 0 appears as three spaces and a digit where -500 fills the field.
TEST_F(BrokerLogHookTest, SeverityNineIsWrittenAtLevelFour)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, static_cast<eBROKER_LOG_SEVERITY>(9), 0, "detail %d", 9);
    EXPECT_NE(current_log_text().find("LVL:4 RC:   0"), std::string::npos) << current_log_text();
}

}  // namespace
