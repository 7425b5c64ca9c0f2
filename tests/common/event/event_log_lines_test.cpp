// What the log file holds for each logged line: format, truncation, line
// breaks, time stamps, user messages and the callbacks.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "event_test_support.h"
#include "halv_event.h"

using namespace halv_event_test;

namespace {

// Starts each test with an open log in its own folder and a fixed clock, so that whole lines, time
// stamp included, can be compared as text. Members are built before SetUp runs, so dir already
// exists when the log is opened there.
class LogLines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, init_into(dir.path()));
        ASSERT_EQ(0, halv_event_register_date_time_cback(fixed_date_time_cback, nullptr));
    }
    // Asks for the path on each call, so it reads the current file even after a test has
    // initialised the log again.
    std::string log_text() const { return read_file(halv_event_get_log_file_path()); }

    IsolatedHome home;
    TempDir dir;
};

struct GoldenCase {
    uint32_t category;
    uint32_t level;
    int32_t result_code;
    const char* message;
    const char* expected;
};

TEST_F(LogLines, LinesHaveTheFixedShape) {
    // The result code is right-aligned in 4 columns and the category name in 15. CLIENT has 6
    // letters and gets 9 blanks of padding after the separating one. Longer values push the rest
    // to the right: 314159 takes 6 columns and is not cut.
    const GoldenCase cases[] = {
        {109, 2, 0, "ready", "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :ready\n"},
        {136, 0, -500, "broker down", "2014-11-19T16:58:48.123Z> LVL:0 RC:-500          BROKER :broker down\n"},
        {99, 1, 1337, "", "2014-11-19T16:58:48.123Z> LVL:1 RC:1337          COMMON :\n"},
        {0, 2, 314159, "big code", "2014-11-19T16:58:48.123Z> LVL:2 RC:314159         UNKNOWN :big code\n"},
        // Names longer than the 15 columns are printed whole.
        {112, 2, 0, "long name", "2014-11-19T16:58:48.123Z> LVL:2 RC:   0 PERF_PROVIDER_DLL :long name\n"},
        {58, 2, 0, "exactly 15", "2014-11-19T16:58:48.123Z> LVL:2 RC:   0 MGMT_VORIX_DATA :exactly 15\n"},
        {139, 2, 7, "last", "2014-11-19T16:58:48.123Z> LVL:2 RC:   7     QUERYBROKER :last\n"},
    };
    std::string expected;
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(c.category, c.level, c.result_code, "%s", c.message)) << c.expected;
        expected += c.expected;
    }
    // Comparing the whole file also catches lines that nobody asked for, and a wrong order.
    EXPECT_EQ(expected, log_text());
}

TEST_F(LogLines, PrintfArgumentsAreFormatted) {
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "%s=%d (%5.2f) %x", "count", 42, 3.14159, 255u);
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :count=42 ( 3.14) ff\n", log_text());
}

TEST_F(LogLines, LineBreaksInsideAMessageBecomeBlanks) {
    // Each '\r' and each '\n' becomes one blank, so "\r\n" leaves two. That keeps one message on
    // one line for readers that split at line feeds.
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "a\r\nb\nc\rd");
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :a  b c d\n", log_text());
}

// The text is formatted straight into the line: a NUL character among the
// arguments still ends it, as it ends a string, and nothing after it shows.
TEST_F(LogLines, ANulCharacterEndsTheText) {
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "before%cafter\nmore", 0);
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :before\n", log_text());
}

TEST_F(LogLines, LongLinesAreCutAt511BytesKeepingTheirLineFeed) {
    // The prefix has 57 characters, so a message of 453 gives 510 and, with the line feed, exactly
    // 511. One of 454 loses its last character, and one of 600 is cut to the same 511.
    const std::string prefix = "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :";
    struct Case {
        size_t message_length;
        size_t expected_line_length;
    };
    const Case cases[] = {
        {510 - prefix.size(), 511},  // fits exactly: 511 with the line feed
        {511 - prefix.size(), 511},  // one too many: cut
        {600, 511},
        {5000, 511},
    };
    std::string expected;
    for (const Case& c : cases) {
        const std::string message(c.message_length, 'x');
        mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "%s", message.c_str());
        std::string line = prefix + message;
        // Cuts to 510 to leave room for the line feed. The min matters because resize would pad a
        // shorter line with NUL characters.
        line.resize(std::min(line.size(), c.expected_line_length - 1));
        expected += line + "\n";
    }
    const auto lines = split_lines(log_text());
    ASSERT_EQ(std::size(cases), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(cases[i].expected_line_length, lines[i].size()) << i;
    EXPECT_EQ(expected, log_text());
}

// A result other than 0 tells the log that no time was supplied.
int failing_date_time_cback(void*, sHALV_TIME_DATE*) { return 1; }

TEST_F(LogLines, AFailingClockCallbackGivesTheUptimeForm) {
    halv_event_register_date_time_cback(failing_date_time_cback, nullptr);
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "since boot");
    // Without a date the stamp is days, hours, minutes, seconds and milliseconds, such as
    // "3d,04:05:06.789", and has no Z at its end.
    EXPECT_TRUE(std::regex_match(log_text(), std::regex(R"(\d+d,\d\d:\d\d:\d\d\.\d{3}> LVL:2 RC:   0          CLIENT :since boot\n)")))
        << log_text();
}

TEST_F(LogLines, WithoutAClockCallbackLinesCarryTheCurrentUtcTime) {
    // A null callback removes the fixed clock set in SetUp. The time is then not known beforehand,
    // so only its form can be checked.
    halv_event_register_date_time_cback(nullptr, nullptr);
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "now");
    EXPECT_TRUE(std::regex_match(
        log_text(), std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z> LVL:2 RC:   0          CLIENT :now\n)")))
        << log_text();
}

TEST_F(LogLines, UnfilteredEntryWritesLevelFiveAndChecksRanges) {
    // The entry point takes a va_list, which only a variadic function can build, hence this small
    // wrapper.
    auto log_valist = [](uint32_t category, uint32_t level, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int result = halv_event_log_message_valist(category, level, 0, format, args);
        va_end(args);
        return result;
    };
    EXPECT_EQ(0, log_valist(109, 5, "level %d", 5));
    EXPECT_EQ(-501, log_valist(109, 6, "level %d", 6));
    EXPECT_EQ(-501, log_valist(140, 2, "category %d", 140));
    // The same level 5 through the macro is dropped by the filter and still gives 0. The valist
    // call skips the filter and checks only the ranges, up to level 5 and category 139.
    EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(109, 5, 0, "filtered"));
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:5 RC:   0          CLIENT :level 5\n", log_text());
}

TEST_F(LogLines, UserMessagesFallBackToLanguageZero) {
    static const char* const kLanguage3[] = {"three zero %d", "three one %d"};
    static const char* const kLanguage0[] = {"zero0 %d", "zero1 %d", "zero2 %d", "zero3 %d", "zero4 %d"};
    ASSERT_EQ(0, halv_event_register_user_msg_lut(109, 3, kLanguage3, 2));
    ASSERT_EQ(0, halv_event_register_user_msg_lut(109, 0, kLanguage0, 5));
    ASSERT_EQ(0, halv_event_set_language(3));

    // Message 1 is found in the table of language 3. Message 4 is past its 2 entries and comes
    // from language 0. Message 5 is past both tables, so an error text is logged in its place and
    // the call still returns 0.
    EXPECT_EQ(0, mHALV_EVENT_USER_MESSAGE(109, 2, 0, 1, 11));
    EXPECT_EQ(0, mHALV_EVENT_USER_MESSAGE(109, 2, 0, 4, 44));
    EXPECT_EQ(0, mHALV_EVENT_USER_MESSAGE(109, 2, 0, 5, 55));
    EXPECT_EQ(0, mHALV_EVENT_USER_MESSAGE(109, 3, 0, 1, 99));  // filtered out
    EXPECT_EQ(-501, mHALV_EVENT_USER_MESSAGE(140, 2, 0, 1, 0));
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :three one 11\n"
              "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :zero4 44\n"
              "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :ERROR - could not get user msg\n",
              log_text());
    EXPECT_STREQ("zero4 %d", halv_event_get_user_msg_format_string(109, 4));
    // Where logging puts an error text, the lookup itself returns null, so a caller has to test
    // for it before formatting.
    EXPECT_EQ(nullptr, halv_event_get_user_msg_format_string(109, 5));
    EXPECT_EQ(nullptr, halv_event_get_user_msg_format_string(140, 0));
}

TEST_F(LogLines, ABadUserMessageTableIsRefusedAndTheOldOneKept) {
    static const char* const kGood[] = {"good %d"};
    static const char* const kWithHole[] = {"a", nullptr, "c"};
    ASSERT_EQ(0, halv_event_register_user_msg_lut(109, 0, kGood, 1));
    // One null entry makes the whole table invalid. Nothing of it is taken over, so message 0 is
    // still "good %d" at the end and not "a".
    EXPECT_EQ(-502, halv_event_register_user_msg_lut(109, 0, kWithHole, 3));
    EXPECT_EQ(-502, halv_event_register_user_msg_lut(109, 0, nullptr, 1));
    EXPECT_EQ(-501, halv_event_register_user_msg_lut(140, 0, kGood, 1));
    EXPECT_EQ(-501, halv_event_register_user_msg_lut(109, 11, kGood, 1));
    EXPECT_EQ(-501, halv_event_set_language(11));
    EXPECT_STREQ("good %d", halv_event_get_user_msg_format_string(109, 0));
}

struct Forwarded {
    std::string text;
    uint32_t category = 0, level = 0;
    int32_t result_code = 0;
    // Starts at 1, which is neither success nor one of the negative error codes, so a nested call
    // that never happened can be told apart.
    int nested_result = 1;
};
// The forwarding callback gets no argument for state of its own, so what it saw has to be kept in
// a global.
Forwarded g_forwarded;

int forwarding_cback(const char* message, int, int, uint32_t category, uint32_t level, int32_t result_code) {
    g_forwarded.text = message;
    g_forwarded.category = category;
    g_forwarded.level = level;
    g_forwarded.result_code = result_code;
    // Logging from here must neither deadlock nor recurse.
    g_forwarded.nested_result = mHALV_EVENT_LOG_MESSAGE(109, 0, 0, "from the forwarding callback");
    // An unusual value, so that the test can recognise it when the logging call hands it back as
    // its own result.
    return 77;
}

int other_forwarding_cback(const char*, int, int, uint32_t, uint32_t, int32_t) { return 0; }

TEST_F(LogLines, AForwardingCallbackReplacesEveryOutput) {
    ASSERT_EQ(0, halv_event_set_forwarding_callback(forwarding_cback));
    // The first callback stays registered: another one is refused with -511 and null with -501, so
    // forwarding cannot be switched off by passing null.
    EXPECT_EQ(-511, halv_event_set_forwarding_callback(other_forwarding_cback));
    EXPECT_EQ(-501, halv_event_set_forwarding_callback(nullptr));
    EXPECT_EQ(forwarding_cback, g_log_callback);

    const std::string printed = capture_stdout([] { EXPECT_EQ(77, mHALV_EVENT_LOG_MESSAGE(136, 1, -5, "x\ny %d", 3)); });
    // The callback gets the bare text, without time stamp, category name or line feed, but with
    // its line breaks already turned into blanks.
    EXPECT_EQ("x y 3", g_forwarded.text);
    EXPECT_EQ(136u, g_forwarded.category);
    EXPECT_EQ(1u, g_forwarded.level);
    EXPECT_EQ(-5, g_forwarded.result_code);
    // The nested call came back with -503 instead of entering the callback again.
    EXPECT_EQ(-503, g_forwarded.nested_result);
    EXPECT_EQ("", printed);
    // The forwarded line reaches neither the console nor the file.
    EXPECT_EQ("", log_text());
}

struct ClockThatLogs {
    int calls = 0;
};

// Runs while the outer line is being put together, so the line logged here is nested inside
// another logging call.
int logging_date_time_cback(void* arg, sHALV_TIME_DATE* now) {
    auto* state = static_cast<ClockThatLogs*>(arg);
    ++state->calls;
    mHALV_EVENT_LOG_MESSAGE(109, 1, 0, "inside the clock callback");
    *now = fixed_time();
    return 0;
}

TEST_F(LogLines, ACallbackThatLogsUnderTheLockDoesNotDeadlock) {
    ClockThatLogs state;
    halv_event_register_date_time_cback(logging_date_time_cback, &state);
    EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "outer line"));
    // The nested line did not ask this callback for its time, or the count would be higher. Its
    // stamp is therefore not the fixed one, and the pattern below accepts any time ending in Z.
    EXPECT_EQ(1, state.calls);
    const auto lines = split_lines(log_text());
    ASSERT_EQ(2u, lines.size());
    // The nested line comes first, because the outer one cannot be written until the callback has
    // delivered its time.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\S+Z> LVL:1 RC:   0          CLIENT :inside the clock callback\n)")))
        << lines[0];
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :outer line\n", lines[1]);
}

struct Announcements {
    int count = 0;
};

void counting_msg_avail(void* arg) {
    auto* announcements = static_cast<Announcements*>(arg);
    // Counted before logging, so the first listener line carries the number 1.
    ++announcements->count;
    // A listener that logs gets its line written, without announcing it again.
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "listener line %d", announcements->count);
}

TEST_F(LogLines, TheMessageAvailableCallbackRunsOncePerStoredLine) {
    Announcements announcements;
    halv_event_register_msg_avail_cback(counting_msg_avail, &announcements);
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "one");
    mHALV_EVENT_LOG_MESSAGE(109, 4, 0, "filtered");
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "two");
    // Four lines are stored but only two are announced: the filtered line is not, and neither are
    // the two from the listener. Each listener line directly follows the one that caused it, so
    // the callback runs after the line is stored.
    EXPECT_EQ(2, announcements.count);
    EXPECT_EQ("2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :one\n"
              "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :listener line 1\n"
              "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :two\n"
              "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :listener line 2\n",
              log_text());
}

TEST_F(LogLines, ConsoleOutputCarriesTheSameLines) {
    const std::string printed = capture_stdout([&] {
        // Initialising again keeps the registered clock, as the fixed stamp in the line shows. It
        // happens inside the capture, so the comparison also proves that init prints nothing
        // itself.
        ASSERT_EQ(0, init_into(dir.path(), 2, "vorix_client", 1));
        mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "to both");
    });
    const std::string line = "2014-11-19T16:58:48.123Z> LVL:2 RC:   0          CLIENT :to both\n";
    EXPECT_EQ(line, printed);
    EXPECT_EQ(line, log_text());
}

// Uses no fixture, since LogLines would initialise the log. Logging, user messages and even
// closing count as successful when there is no log.
TEST(LogLinesBeforeInit, NothingIsWrittenAndNothingFails) {
    IsolatedHome home;
    const std::string printed = capture_stdout([] {
        EXPECT_EQ(0, mHALV_EVENT_LOG_MESSAGE(109, 0, 0, "too early"));
        EXPECT_EQ(0, mHALV_EVENT_USER_MESSAGE(109, 0, 0, 0));
    });
    EXPECT_EQ("", printed);
    EXPECT_EQ(0, halv_event_is_inited());
    EXPECT_EQ(-1, halv_event_log_get_fd());
    EXPECT_EQ(0, halv_event_close());
}

}  // namespace
