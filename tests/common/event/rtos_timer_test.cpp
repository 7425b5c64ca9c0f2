// Software timers as their expiry functions see them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_rtos.h"
#include "rtos_test_support.h"

using namespace halv_event_test;

namespace {

// In milliseconds. Long enough that a timer with this delay does not expire by itself while a test
// runs, so an expiry seen there was caused by the test.
constexpr uint32_t kHour = 3600000;

// The timer keeps working with the counter's address, so the counter has to outlive it; the tests
// delete the timer before the counter goes out of scope. EXPECT is used because the fatal ASSERT
// forms need a function that returns void.
HALV_RTOS_TIMER make_timer(ExpiryCounter* counter, uint32_t delay, uint32_t period, uint8_t auto_activate) {
    sHALV_RTOS_TIMER_PARAMS params{};
    params.name = "test timer";
    params.expiry = ExpiryCounter::on_expiry;
    params.arg = counter;
    params.initial_delay_ms = delay;
    params.period_ms = period;
    params.auto_activate = auto_activate;
    HALV_RTOS_TIMER timer = nullptr;
    EXPECT_EQ(0, halv_rtos_timer_create(&timer, &params));
    return timer;
}

struct Info {
    uint8_t active;
    uint32_t remaining;
    uint32_t period;
};

Info info_of(HALV_RTOS_TIMER timer) {
    Info info{};
    EXPECT_EQ(0, halv_rtos_timer_get_info(timer, &info.active, &info.remaining, &info.period));
    return info;
}

// Period 0 makes a one-shot. The three waits on the periodic timer span its expiries at about 10,
// 20 and 30 ms, which leaves the 5 ms one-shot ample time for a wrong second expiry before its
// count is checked.
TEST(RtosTimers, AOneShotFiresOnceAndAPeriodicOneRepeats) {
    ExpiryCounter one_shot, periodic;
    HALV_RTOS_TIMER once = make_timer(&one_shot, 5, 0, 1);
    HALV_RTOS_TIMER repeating = make_timer(&periodic, 10, 10, 1);
    ASSERT_TRUE(one_shot.wait_for_expiry());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(periodic.wait_for_expiry()) << "expiry " << i;
    EXPECT_EQ(0, info_of(once).active);
    EXPECT_EQ(1, one_shot.count.load());
    const Info periodic_info = info_of(repeating);
    EXPECT_EQ(1, periodic_info.active);
    EXPECT_EQ(10u, periodic_info.period);
    EXPECT_EQ(0, halv_rtos_timer_delete(once));
    EXPECT_EQ(0, halv_rtos_timer_delete(repeating));
}

TEST(RtosTimers, ATimerCreatedInactiveWaitsForActivation) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timer = make_timer(&counter, 5, 0, 0);
    const Info before = info_of(timer);
    EXPECT_EQ(0, before.active);
    // While inactive, a timer that has not run yet reports its whole initial delay as remaining.
    EXPECT_EQ(5u, before.remaining);
    EXPECT_FALSE(counter.wait_for_expiry(HALV_RTOS_NO_WAIT));
    EXPECT_EQ(0, halv_rtos_timer_activate(timer));
    ASSERT_TRUE(counter.wait_for_expiry());
    // Fired one-shots start again from their initial delay, here a new one.
    EXPECT_EQ(0, halv_rtos_timer_activate_new_time(timer, 1));
    ASSERT_TRUE(counter.wait_for_expiry());
    EXPECT_EQ(2, counter.count.load());
    EXPECT_EQ(HALV_ERR_FAILURE, halv_rtos_timer_activate_new_time(nullptr, 1));
    halv_rtos_timer_delete(timer);
}

TEST(RtosTimers, DeactivationKeepsTheRemainingTime) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timer = make_timer(&counter, kHour, 0, 1);
    ASSERT_EQ(0, halv_rtos_timer_deactivate(timer));
    const Info kept = info_of(timer);
    EXPECT_EQ(0, kept.active);
    EXPECT_LE(kept.remaining, kHour);
    // One minute of slack for a slow machine: between 3540000 and 3600000 ms must be left. A timer
    // that lost its remaining time on deactivation would fall below this.
    EXPECT_GT(kept.remaining, kHour - 60000);
    // The kept time wins over a new initial delay.
    ASSERT_EQ(0, halv_rtos_timer_activate_new_time(timer, 1));
    const Info resumed = info_of(timer);
    EXPECT_EQ(1, resumed.active);
    EXPECT_LE(resumed.remaining, kept.remaining);
    // Had the new delay of 1 ms been used, at most 1 ms would remain and this lower bound would
    // fail.
    EXPECT_GT(resumed.remaining, kept.remaining - 60000);
    EXPECT_EQ(0, counter.count.load());
    halv_rtos_timer_delete(timer);
}

TEST(RtosTimers, ChangingAnInactiveTimer) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timer = make_timer(&counter, kHour, 0, 0);
    // Changing does not start the timer, which is why the remaining time can be compared with
    // exactly 1 below.
    ASSERT_EQ(0, halv_rtos_timer_change(timer, 1, 10));
    const Info changed = info_of(timer);
    EXPECT_EQ(1u, changed.remaining);
    EXPECT_EQ(10u, changed.period);
    ASSERT_EQ(0, halv_rtos_timer_activate(timer));
    ASSERT_TRUE(counter.wait_for_expiry());
    // A second expiry proves that the new period took effect, since the timer was created as a
    // one-shot.
    ASSERT_TRUE(counter.wait_for_expiry());
    halv_rtos_timer_delete(timer);
}

// Starts the library with its log in a temporary folder, so that tests can check messages. Both
// members are constructed before SetUp runs, so the folder exists when logging begins.
class LoggedTimers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, init_into(dir.path(), 4)); }
    IsolatedHome home;
    TempDir dir;
};

TEST_F(LoggedTimers, ForcingAnInactiveTimerWaitsForActivation) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timer = make_timer(&counter, kHour, 0, 0);
    // Forcing succeeds on an inactive timer but only leaves a mark: the timer stays inactive and
    // nothing fires until activation.
    ASSERT_EQ(0, halv_rtos_timer_force_expiry(timer));
    EXPECT_FALSE(counter.wait_for_expiry(HALV_RTOS_NO_WAIT));
    EXPECT_EQ(0, info_of(timer).active);
    // Due at once on activation, not an hour later.
    ASSERT_EQ(0, halv_rtos_timer_activate(timer));
    ASSERT_TRUE(counter.wait_for_expiry());
    EXPECT_EQ(1, counter.count.load());
    char address[32];
    // Rebuilds the handle as the log prints it, in lower-case hex after 0x. On Linux unsigned long
    // is as wide as a pointer, so no digits are lost.
    snprintf(address, sizeof address, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(timer)));
    const std::string log = logs_in(dir.path());
    EXPECT_NE(std::string::npos,
              log.find(std::string("LVL:1 RC:   0            RTOS :halv_rtos_timer_force_expiry: Trying to force an "
                                   "inactive timer ") +
                       address + ". Expiry callback will be triggered only when timer is re-enabled.\n"))
        << log;
    halv_rtos_timer_delete(timer);
}

TEST_F(LoggedTimers, AutoActivatedTimersAreLogged) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timer = make_timer(&counter, kHour, 0, 1);
    const std::string log = logs_in(dir.path());
    EXPECT_NE(std::string::npos, log.find("RTOS :halv_rtos_timer_create: creating auto activate timer: test timer "
                                          "timespec "))
        << log;
    halv_rtos_timer_delete(timer);
}

// Argument of the forcing timer. It lives on the test's stack, so that timer must be deleted
// before the test returns.
struct ForcingTimer {
    HALV_RTOS_TIMER target = nullptr;
};

// Runs as an expiry function and calls back into the timer interface from there, so the library
// must not hold a lock over expiry functions that forcing a timer also needs.
void force_target(void* arg) { halv_rtos_timer_force_expiry(static_cast<ForcingTimer*>(arg)->target); }

TEST(RtosTimers, AnExpiryFunctionMayForceATimer) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER target = make_timer(&counter, kHour, 0, 1);
    ForcingTimer forcing{target};
    sHALV_RTOS_TIMER_PARAMS params{};
    params.name = "forcer";
    params.expiry = force_target;
    params.arg = &forcing;
    params.initial_delay_ms = 1;
    params.auto_activate = 1;
    HALV_RTOS_TIMER forcer = nullptr;
    ASSERT_EQ(0, halv_rtos_timer_create(&forcer, &params));
    // The target has an hour to go, so an expiry seen here can only come from being forced.
    ASSERT_TRUE(counter.wait_for_expiry());
    EXPECT_EQ(1, counter.count.load());
    halv_rtos_timer_delete(forcer);
    halv_rtos_timer_delete(target);
}

TEST(RtosTimers, BeyondExpiry) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timer = make_timer(&counter, kHour, 0, 1);
    uint32_t left = 0;
    // The second argument is a number of seconds added to the expiry time, and the time left is
    // given in seconds too: an hour's delay leaves just under 3600. The result is 0 before that
    // moment and 1 after it.
    EXPECT_EQ(0, halv_rtos_timer_is_beyond_expiry(timer, 0, &left));
    EXPECT_GT(left, 3500u);
    EXPECT_LE(left, 3600u);
    EXPECT_EQ(0, halv_rtos_timer_is_beyond_expiry(timer, 60, nullptr));
    ASSERT_EQ(0, halv_rtos_timer_force_expiry(timer));
    ASSERT_TRUE(counter.wait_for_expiry());
    // Forced: judged once by the boot-time clock, in whole seconds.
    EXPECT_EQ(1, halv_rtos_timer_is_beyond_expiry(timer, 0, &left));
    EXPECT_EQ(0u, left);
    // The forced expiry is about now, so one hour on top of it lies ahead again and nearly 3600
    // seconds are left.
    EXPECT_EQ(0, halv_rtos_timer_is_beyond_expiry(timer, 3600, &left));
    EXPECT_GT(left, 3500u);
    halv_rtos_timer_delete(timer);
}

TEST(RtosTimers, DeletingFromAnotherThreadWhileItRuns) {
    ExpiryCounter counter;
    HALV_RTOS_TIMER timers[8];
    // Eight timers firing every millisecond on one counter make it likely that a deletion meets a
    // running expiry function.
    for (HALV_RTOS_TIMER& timer : timers) timer = make_timer(&counter, 1, 1, 1);
    ASSERT_TRUE(counter.wait_for_expiry());
    for (HALV_RTOS_TIMER timer : timers) EXPECT_EQ(0, halv_rtos_timer_delete(timer));
    // This value is final only if each deletion also waits for an expiry function already under
    // way; a late one would break the exact count below.
    const int after_delete = counter.count.load();
    // No expiry function runs for a deleted timer; a new timer still fires.
    HALV_RTOS_TIMER last = make_timer(&counter, 1, 0, 1);
    // Clears a bit left over from the deleted timers. It may also take the new timer's bit, but
    // the count rises before the bit is set, so the loop below then ends without waiting. If the
    // count is unchanged there, the new bit is still to come.
    counter.wait_for_expiry(HALV_RTOS_NO_WAIT);
    while (counter.count.load() == after_delete) ASSERT_TRUE(counter.wait_for_expiry());
    EXPECT_EQ(after_delete + 1, counter.count.load());
    halv_rtos_timer_delete(last);
}

}  // namespace
