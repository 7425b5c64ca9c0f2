// The fatal path: the assertion line reaches the log file and the process
// ends with status 2.
#include <gtest/gtest.h>

#include <string>

#include "event_test_support.h"
#include "halv_event.h"

using namespace halv_event_test;

namespace {

// Joins every file in the folder, so the checks depend neither on the log file's name nor on how
// many files there are.
std::string all_logs(const std::string& folder) {
    std::string text;
    for (const std::string& name : list_folder(folder)) text += read_file(folder + "/" + name);
    return text;
}

// Has no return statement, which relies on halv_assert never coming back.
int asserting_clock(void*, sHALV_TIME_DATE*) { halv_assert(12, "asserting_clock", 7); }

TEST(EventAssertDeathTest, EndsWithStatusTwoAfterFlushingTheLog) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "before the assertion");
    // The assertion ends only the child process; this one goes on and reads what the child left in
    // the shared folder.
    EXPECT_EXIT(halv_assert(10, "worker_loop", 321), ::testing::ExitedWithCode(2), "");
    const std::string log = all_logs(dir.path());
    EXPECT_NE(std::string::npos, log.find("LVL:0 RC:-500          ASSERT :Assert in function worker_loop at line number 321.\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("LVL:0 RC:  10          ASSERT :Dumping ")) << log;
}

TEST(EventAssertDeathTest, AnAssertionUnderTheLogLockStillEndsTheProcess) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    halv_event_register_date_time_cback(asserting_clock, nullptr);
    // The clock is called while the line is being logged. An assertion path that waited for the
    // lock its own thread holds would hang here instead of ending with status 2.
    EXPECT_EXIT(mHALV_EVENT_LOG_MESSAGE(109, 2, 0, "never finished"), ::testing::ExitedWithCode(2), "");
    const std::string log = all_logs(dir.path());
    EXPECT_NE(std::string::npos, log.find("ASSERT :Assert in function asserting_clock at line number 7.\n")) << log;
}

TEST(EventAssertDeathTest, WorksBeforeInitialisation) {
    EXPECT_EXIT(halv_assert(9, "early", 1), ::testing::ExitedWithCode(2), "");
}

}  // namespace
