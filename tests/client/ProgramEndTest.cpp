// How the program ends while a card call it gave up on is still inside the
// card's module: a short grace for work that is about to end, then, for
// work that is not, an end without the C library's exit handlers, which
// would tear down OpenSSL, p11-kit and the module under the call. Each case
// ends a child process as the program does; an exit handler of the child
// leaves a mark when it runs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "broker_client_utils/lingering_work.h"
#include "client/program_end.h"

namespace {

// Where the child's exit handler leaves its mark; set in the child.
std::string g_mark;

void leave_mark()
{
    std::ofstream(g_mark) << "the exit handlers ran\n";
}

// The same in the test and in its child, which runs the test again.
std::string mark_path(const char* name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/program_end_" + name + "_" + std::to_string(getuid());
}

bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// In the child: the program's own end, saying whether the work had ended.
[[noreturn]] void end_as_the_program_does(int status)
{
    const bool settled = settle_lingering_work();
    std::fprintf(stderr, settled ? "all work ended\n" : "work still under way\n");
    end_program(status);
}

class ProgramEnd : public testing::Test {
protected:
    ProgramEnd() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A card call that never returns: the program ends with its status, and
// the exit handlers never run under the call.
TEST_F(ProgramEnd, ACardCallThatNeverReturnsLeavesNoExitHandlerToRun)
{
    const std::string mark = mark_path("hung");
    std::remove(mark.c_str());
    EXPECT_EXIT(
        {
            g_mark = mark;
            std::atexit(leave_mark);
            std::atomic<bool> inside{false};
            std::thread([&inside] {
                const LingeringWork call;
                inside = true;
                for (;;)
                    pause();
            }).detach();
            while (!inside)
                std::this_thread::yield();
            end_as_the_program_does(3);
        },
        testing::ExitedWithCode(3), "work still under way");
    EXPECT_FALSE(exists(mark)) << "the C library's exit handlers ran under the card's call";
    std::remove(mark.c_str());
}

// A close of the card that ends as the program begins to end is waited for
// within the grace: the program then ends as any program does, its exit
// handlers run.
TEST_F(ProgramEnd, ACloseEndingAsTheProgramEndsIsWaitedFor)
{
    const std::string mark = mark_path("ending");
    std::remove(mark.c_str());
    EXPECT_EXIT(
        {
            g_mark = mark;
            std::atexit(leave_mark);
            std::atomic<bool> inside{false};
            std::atomic<bool> ending{false};
            std::thread([&inside, &ending] {
                const LingeringWork close;
                inside = true;
                while (!ending)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }).detach();
            while (!inside)
                std::this_thread::yield();
            ending = true;
            end_as_the_program_does(0);
        },
        testing::ExitedWithCode(0), "all work ended");
    EXPECT_TRUE(exists(mark)) << "the program ended without its exit handlers, though the close had ended";
    std::remove(mark.c_str());
}

}  // namespace
