// Cases that a GoogleTest program's exit status alone passes, or that never
// end: the runner test starts this program through the runner, picking a few
// of them with a filter. It is no test of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

TEST(Steps, First)
{
    SUCCEED();
}

TEST(Steps, EndsTheProcessWithSuccess)
{
    std::exit(0);
}

TEST(Steps, Last)
{
    FAIL() << "a case after a premature end of the process";
}

TEST(Steps, Fails)
{
    FAIL() << "a plain failure";
}

TEST(Steps, Aborts)
{
    std::abort();
}

// Passes, and leaves a status for the process's end that is the runner's
// own for an allowed skip.
TEST(Steps, EndsWithTheSkipStatusAfterPassing)
{
    std::atexit([] { std::_Exit(77); });
}

// Passes in the first round of a repeat and ends the process in the second.
TEST(Rounds, EndsTheProcessInTheSecondRound)
{
    static int rounds = 0;
    if (++rounds == 2)
        std::exit(0);
}

// Failures whose output carries the runner's line for an allowed skip, and
// GoogleTest's own skip line.
TEST(Forges, TheRunnersSkipLineAndFails)
{
    std::puts("halv-gtest-runner: every selected case skipped itself, as its registration allows");
    std::fflush(stdout);
    FAIL() << "a failure that says it was skipped";
}

TEST(Forges, GoogleTestsSkipLineAndFails)
{
    std::puts("[  SKIPPED ] Forges.GoogleTestsSkipLineAndFails (0 ms)");
    std::fflush(stdout);
    FAIL() << "a failure that says it was skipped";
}

TEST(Forges, TheRunnersSkipLineAndPasses)
{
    std::puts("halv-gtest-runner: every selected case skipped itself, as its registration allows");
    std::fflush(stdout);
}

TEST(Skips, ItselfWithAReason)
{
    GTEST_SKIP() << "the machine lacks what this case needs";
}

TEST(Hangs, Forever)
{
    for (;;)
        pause();
}
