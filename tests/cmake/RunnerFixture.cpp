// Cases that a GoogleTest program's exit status alone passes, or that never
// end: the runner test starts this program through the runner, picking a few
// of them with a filter. It is no test of its own.

#include <gtest/gtest.h>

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

TEST(Skips, ItselfWithAReason)
{
    GTEST_SKIP() << "the machine lacks what this case needs";
}

TEST(Hangs, Forever)
{
    for (;;)
        pause();
}
