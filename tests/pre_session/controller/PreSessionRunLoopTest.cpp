#include "pre_session/controller/PreSessionRunLoop.h"

#include <gtest/gtest.h>

#include "tests/pre_session/support/ScriptedPreSessionView.h"

namespace {

struct Recorder : iUpdate
{
    Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void update() override
    {
        log.push_back(name);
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
    for (const auto& row : table)
    {
        view.answer("launch", row.result);
        EXPECT_EQ(loop.run(page), row.expected) << result_name(row.result);
    }
}

TEST_F(RunLoopTest, AFinishedPageIsWaitedForAgainAndEachUnansweredPassSleepsOnce)
{
    page.answer(Interaction::RESULT_QUIT);
    view.answer("launch", Interaction::RESULT_NEXT, /*polls_before=*/3);
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_OTHER) << "the stale quit must not end the wait";
    EXPECT_EQ(polls.size(), 4u);
    EXPECT_EQ(sleeps, 3) << "one pause after every pass that did not end the wait";
    EXPECT_EQ(page.shown, 1);
}

TEST_F(RunLoopTest, EveryPauseEndsAnAbsoluteInstantAheadOfThePass)
{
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
    EXPECT_EQ(polls, (std::vector<std::string>{"newer", "older", "view", "newer", "older", "view"}));
}

TEST_F(RunLoopTest, RemovingAnObjectListedTwiceRemovesBothEntries)
{
    Recorder twice(polls, "twice");
    loop.add_updateable_obj(twice);
    loop.add_updateable_obj(twice);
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
        if (++passes == 3)
            loop.stop();
    };
    loop.add_updateable_obj(broker);
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_OTHER);
    EXPECT_EQ(passes, 3);

    polls.clear();
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_OTHER);
    EXPECT_EQ(polls, (std::vector<std::string>{"broker", "view"})) << "a stopped loop polls once";

    loop.clear_stop();
    view.answer("launch", Interaction::RESULT_BACK, 2);
    EXPECT_EQ(loop.run(page), PreSessionRunLoop::RUN_BACK) << "a cleared loop waits for the answer again";
}
