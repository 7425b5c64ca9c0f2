/*
 * Drives PreSessionRunLoop::run with a scripted view and page in place of a screen and a user. The
 * loop gets a pause function that only notes its deadline and returns, so passes follow each other
 * without real time going by. Polled objects and the view write into one shared list, and its
 * order shows who was called when. The second fixture also supplies a clock that stands still
 * until a test moves it, and its objects can spend the pause waiting for their own work.
 */
#include "pre_session/controller/PreSessionRunLoop.h"

#include <gtest/gtest.h>

#include "tests/pre_session/support/ScriptedPreSessionView.h"

namespace {

// Holds the log by reference, so the list must outlive the recorder. The name is written before
// the action runs, which means that a pass in which the action stops the loop still shows up in
// the log.
struct Recorder : iUpdate
{
    Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void update() override
    {
        log.push_back(name);
        // Calling an empty std::function throws, and most recorders here are given no action.
        if (action)
            action();
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void()> action;
};

class RunLoopTest : public ::testing::Test
{
protected:
    // The lambda is handed over before sleeps and deadlines are constructed, because both are
    // declared after loop. That works as long as the loop first pauses inside run and not in its
    // constructor.
    RunLoopTest() : loop(view, [this](std::chrono::steady_clock::time_point deadline) {
        ++sleeps;
        deadlines.push_back(deadline);
    })
    {
        view.set_poll_log(&polls);
    }

    ScriptedPreSessionView view;
    PreSessionRunLoop loop;
    ScriptedLaunch page;
    std::vector<std::string> polls;
    int sleeps = 0;
    std::vector<std::chrono::steady_clock::time_point> deadlines;
};

}  // namespace

TEST_F(RunLoopTest, ResultOfTheFinishedPageGivesTheRunResult)
{
    const struct
    {
        Interaction::EResultType result;
        unsigned expected;
    } table[] = {
        {Interaction::RESULT_QUIT, PreSessionRunLoop::RUN_QUIT},
        {Interaction::RESULT_CANCEL, PreSessionRunLoop::RUN_CANCEL},
        {Interaction::RESULT_BACK, PreSessionRunLoop::RUN_BACK},
        {Interaction::RESULT_NEXT, PreSessionRunLoop::RUN_OTHER},
        {Interaction::RESULT_SAVE, PreSessionRunLoop::RUN_OTHER},
        {Interaction::RESULT_NEW_CONNECTION, PreSessionRunLoop::RUN_OTHER},
    };
    // One loop and one page serve all rows, so a result left over from the row before would show
    // as a wrong value in the next.
    for (const auto& row : table)
    {
        view.answer("launch", row.result);
        EXPECT_EQ(loop.run(page), row.expected) << result_name(row.result);
    }
}

TEST_F(RunLoopTest, AFinishedPageIsWaitedForAgainAndEachUnansweredPassSleepsOnce)
{
    // The page already holds a quit when run starts. If run took it, the result would be RUN_QUIT
    // after one pass; instead three passes go unanswered and the fourth ends the wait, giving four
    // polls and three sleeps.
    page.answer(Interaction::RESULT_QUIT);
    view.answer("launch", Interaction::RESULT_NEXT, /*polls_before=*/3);
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_OTHER) << "the stale quit must not end the wait";
    EXPECT_EQ(polls.size(), 4u);
    EXPECT_EQ(sleeps, 3) << "one pause after every pass that did not end the wait";
    EXPECT_EQ(page.shown, 1);
}

TEST_F(RunLoopTest, EveryPauseEndsAnAbsoluteInstantAheadOfThePass)
{
    // This loop uses the real steady clock, so the deadlines can only be bounded, not compared
    // exactly. Taking the time before run makes it a lower limit: the first deadline lies at least
    // 25 ms after it.
    const auto before = std::chrono::steady_clock::now();
    view.answer("launch", Interaction::RESULT_NEXT, 2);
    loop.run(page);
    ASSERT_EQ(deadlines.size(), 2u);
    EXPECT_GE(deadlines[0], before + std::chrono::microseconds(25000));
    EXPECT_LE(deadlines[0], deadlines[1]);
}

TEST_F(RunLoopTest, NewestObjectIsPolledFirstAndTheViewLast)
{
    Recorder older(polls, "older"), newer(polls, "newer");
    loop.add_updateable_obj(older);
    loop.add_updateable_obj(newer);
    view.answer("launch", Interaction::RESULT_NEXT, 1);
    loop.run(page);
    // One unanswered pass and one answered pass give two full rounds of three entries. The answer
    // comes from the view, which is polled last, so the final round is complete too.
    EXPECT_EQ(polls, (std::vector<std::string>{"newer", "older", "view", "newer", "older", "view"}));
}

TEST_F(RunLoopTest, RemovingAnObjectListedTwiceRemovesBothEntries)
{
    Recorder twice(polls, "twice");
    loop.add_updateable_obj(twice);
    loop.add_updateable_obj(twice);
    // A single call has to drop both entries; if one stayed, "twice" would appear before "view" in
    // the log.
    loop.remove_updateable_obj(twice);
    Recorder never_listed(polls, "never");
    loop.remove_updateable_obj(never_listed);
    view.answer("launch", Interaction::RESULT_NEXT);
    loop.run(page);
    EXPECT_EQ(polls, (std::vector<std::string>{"view"}));
}

TEST_F(RunLoopTest, StopEndsTheWaitAndEveryLaterRunPollsOnceUntilCleared)
{
    Recorder broker(polls, "broker");
    int passes = 0;
    broker.action = [&] {
        // The comparison is for equality so that the stop fires once. The later runs push the
        // count past 3, and an action that fired again would also stop the loop after clear_stop.
        if (++passes == 3)
            loop.stop();
    };
    loop.add_updateable_obj(broker);
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_OTHER);
    EXPECT_EQ(passes, 3);

    polls.clear();
    // No answer is queued and the action no longer stops anything, so only the remembered stop can
    // end this run.
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_OTHER);
    EXPECT_EQ(polls, (std::vector<std::string>{"broker", "view"})) << "a stopped loop polls once";

    loop.clear_stop();
    view.answer("launch", Interaction::RESULT_BACK, 2);
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_BACK) << "a cleared loop waits for the answer again";
}

namespace {

// A polled object with network work of its own: each wait is scripted to
// find something ready (running `ready` as the completion) or not.
struct Waiter : Recorder
{
    using Recorder::Recorder;
    // True tells the loop that the pause has been spent here, false that there is nothing to wait
    // for. The call is logged before that is decided, so a refusal is visible in the log as well.
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override
    {
        log.push_back("wait " + name);
        deadlines.push_back(deadline);
        if (!in_flight)
            return false;
        if (ready)
            ready();
        return true;
    }
    bool in_flight = true;
    std::function<void()> ready;
    std::vector<std::chrono::steady_clock::time_point> deadlines;
};

// The same loop with a clock that only moves when the test moves it.
class RunLoopWaitTest : public RunLoopTest
{
protected:
    RunLoopWaitTest()
        : waiting(view,
                  [this](std::chrono::steady_clock::time_point deadline) {
                      // The sleep goes into the same list as the polls and waits, so a test can
                      // see whether it came after a refused wait or not at all.
                      polls.push_back("sleep");
                      deadlines.push_back(deadline);
                  },
                  [this] { return now; })
    {
    }

    // Declared before waiting, so the time is set by the time the loop receives a clock that reads
    // it.
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
    PreSessionRunLoop waiting;
};

}  // namespace

TEST_F(RunLoopWaitTest, AReplyThatArrivesEndsThePauseWithoutSleeping)
{
    Waiter broker(polls, "broker");
    // The reply comes in during the first wait and its completion answers the page.
    broker.ready = [&] { page.answer(Interaction::RESULT_NEXT); };
    waiting.add_updateable_obj(broker);
    EXPECT_EQ(waiting.run(page), PreSessionRunLoop::RUN_OTHER);
    EXPECT_EQ(polls, (std::vector<std::string>{"broker", "view", "wait broker", "broker", "view"}))
        << "the pass after the wait comes at once, with no sleep";
    ASSERT_EQ(broker.deadlines.size(), 1u);
    // The clock was never moved, so the deadline can be compared exactly.
    EXPECT_EQ(broker.deadlines[0], now + kRunLoopPassPause);
}

TEST_F(RunLoopWaitTest, NoReplyStillWakesTheLoopAtThePassPauseToPollTheView)
{
    Waiter broker(polls, "broker");
    int waits = 0;
    // Nothing arrives: each wait runs to its deadline, where the clock now stands.
    broker.ready = [&] {
        // Moving the clock to the deadline makes the next one a full pause later: the first wait
        // ends at 1000 s plus one pause, the second at 1000 s plus two.
        now += kRunLoopPassPause;
        ++waits;
    };
    waiting.add_updateable_obj(broker);
    view.answer("launch", Interaction::RESULT_BACK, 2);
    EXPECT_EQ(waiting.run(page), PreSessionRunLoop::RUN_BACK);
    EXPECT_EQ(polls, (std::vector<std::string>{"broker", "view", "wait broker", "broker", "view", "wait broker",
                                               "broker", "view"}));
    ASSERT_EQ(broker.deadlines.size(), 2u);
    EXPECT_EQ(broker.deadlines[1] - broker.deadlines[0], kRunLoopPassPause) << "one pass pause apart, never longer";
}

TEST_F(RunLoopWaitTest, AnIdleTransportSleepsThePassPause)
{
    Waiter broker(polls, "broker");
    // The waiter now refuses the wait, which leaves the pause to the sleep function.
    broker.in_flight = false;
    waiting.add_updateable_obj(broker);
    view.answer("launch", Interaction::RESULT_NEXT, 1);
    waiting.run(page);
    EXPECT_EQ(polls, (std::vector<std::string>{"broker", "view", "wait broker", "sleep", "broker", "view"}));
    ASSERT_EQ(deadlines.size(), 1u);
    EXPECT_EQ(deadlines[0], now + kRunLoopPassPause);
}

TEST_F(RunLoopWaitTest, NewestObjectWaitsFirstAndTheOthersAreNotAskedOnceOneWaited)
{
    Waiter older(polls, "older"), newer(polls, "newer");
    // The newer object refuses, so the loop goes on to the older one. That one waits and answers
    // the page, and so no "sleep" appears in the log.
    newer.in_flight = false;
    older.ready = [&] { page.answer(Interaction::RESULT_NEXT); };
    waiting.add_updateable_obj(older);
    waiting.add_updateable_obj(newer);
    waiting.run(page);
    EXPECT_EQ(polls, (std::vector<std::string>{"newer", "older", "view", "wait newer", "wait older", "newer", "older",
                                               "view"}));
}
