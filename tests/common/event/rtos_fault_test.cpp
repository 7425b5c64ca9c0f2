// A message queue whose condition cannot be set up ends the process instead
// of going on with an unusable condition.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "event_test_support.h"
#include "halv_event.h"
#include "halv_rtos.h"
#include "rtos_test_support.h"

using namespace halv_event_test;

namespace {
std::atomic<bool> g_fail_cond_init{false};
}

// Replaces the system's function for the whole process, the library included.
extern "C" int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr) {
    using Function = int (*)(pthread_cond_t*, const pthread_condattr_t*);
    // RTLD_NEXT finds the definition after this one in search order, so the pointer does not lead
    // back here. The version is named because glibc can also hold an older pthread_cond_init for a
    // different condition layout.
    static const Function real = reinterpret_cast<Function>(dlvsym(RTLD_NEXT, "pthread_cond_init", "GLIBC_2.3.2"));
    if (g_fail_cond_init.load()) return EAGAIN;
    return real(cond, attr);
}

namespace {

TEST(RtosFaultDeathTest, AQueueWithoutItsConditionIsFatal) {
    IsolatedHome home;
    TempDir dir;
    ASSERT_EQ(0, init_into(dir.path()));
    // The statement runs in a child process: the flag set there does not reach this process, while
    // the log file the child writes can be read here afterwards.
    EXPECT_EXIT(
        {
            g_fail_cond_init = true;
            HALV_RTOS_QUEUE queue;
            halv_rtos_queue_create(&queue, "doomed", 8, 4);
        },
        ::testing::ExitedWithCode(2), "");
    const std::string log = logs_in(dir.path());
    // EAGAIN is 11 on Linux, hence the 11 after RC.
    EXPECT_NE(std::string::npos, log.find("LVL:1 RC:  11            RTOS :halv_rtos_queue_create: error calling "
                                          "pthread_cond_init\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Assert in function halv_rtos_queue_create at line number")) << log;
}

// The flag is still false here, so a failure would come from the replacement itself and not from
// the injected error.
TEST(RtosFault, TheReplacementPassesCallsThroughUntilToldToFail) {
    HALV_RTOS_QUEUE queue;
    ASSERT_EQ(0, halv_rtos_queue_create(&queue, "fine", 8, 4));
    EXPECT_EQ(0, halv_rtos_queue_delete(queue));
}

}  // namespace
