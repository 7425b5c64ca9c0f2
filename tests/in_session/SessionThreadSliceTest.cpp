// The GUI thread's slice while session windows exist, read back from the
// kernel: asked for with the first window, kept while any is left, and the
// thread's attributes as they were once the last one goes.
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/SessionThreadSlice.h"
#include "in_session/view/thread_sched_attributes.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace {

SchedAttributes threadAttributes()
{
    SchedAttributes read{};
    EXPECT_TRUE(read_sched_attributes(0, read)) << "sched_getattr";
    return read;
}

class SessionThreadSliceTest : public ::testing::Test
{
protected:
    gui_test::Application app;
    std::shared_ptr<const SessionBranding> branding = SessionBranding::plain("Halvane Vorix Client");
    OverlayController overlay;
    PerformanceIndicatorContext performance;

    QPointer<DisplayWindow> makeWindow()
    {
        return new DisplayWindow("Halvane Vorix Client", "Halvane Vorix Client - alice :: Pool", *branding, overlay,
                                 performance);
    }
};

TEST_F(SessionThreadSliceTest, TheGuiThreadHasTheShortSliceWhileAnySessionWindowExists)
{
    // A niceness of the thread's own, which the slice must leave as it is.
    ASSERT_EQ(0, setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 3));
    const SchedAttributes before = threadAttributes();
    // A kernel that reports no slice for a fair task ignores the one asked
    // for: nothing may change there.
    const uint64_t expected = before.runtime == 0 ? 0 : SessionThreadSlice::kSliceNanoseconds;

    QPointer<DisplayWindow> first = makeWindow();
    QPointer<DisplayWindow> second = makeWindow();
    SchedAttributes during = threadAttributes();
    EXPECT_EQ(expected, during.runtime);
    EXPECT_EQ(before.policy, during.policy);
    EXPECT_EQ(3, during.nice);

    delete first.data();
    during = threadAttributes();
    EXPECT_EQ(expected, during.runtime) << "one session window is left";

    delete second.data();
    QCoreApplication::processEvents();
    const SchedAttributes after = threadAttributes();
    EXPECT_EQ(before.runtime, after.runtime);
    EXPECT_EQ(before.policy, after.policy);
    EXPECT_EQ(before.nice, after.nice);
    EXPECT_EQ(before.flags, after.flags);

    // The next session asks again.
    QPointer<DisplayWindow> next = makeWindow();
    EXPECT_EQ(expected, threadAttributes().runtime);
    delete next.data();
    EXPECT_EQ(before.runtime, threadAttributes().runtime);
}

// The slice is the GUI thread's alone: a thread and a process it starts
// while a session window exists (as the frame copier's helpers and a browser
// are) start with the kernel's default slice.
TEST_F(SessionThreadSliceTest, ThreadsAndProcessesStartedMeanwhileHaveTheDefaultSlice)
{
    const SchedAttributes before = threadAttributes();
    QPointer<DisplayWindow> window = makeWindow();

    SchedAttributes inThread{};
    std::thread started([&inThread] { EXPECT_TRUE(read_sched_attributes(0, inThread)) << "sched_getattr"; });
    started.join();
    EXPECT_EQ(before.runtime, inThread.runtime) << "a thread started during the session";
    EXPECT_EQ(before.nice, inThread.nice);

    QProcess child;
    child.start("cat", QStringList());
    ASSERT_TRUE(child.waitForStarted(-1)) << child.errorString().toStdString();
    SchedAttributes inChild{};
    EXPECT_TRUE(read_sched_attributes(pid_t(child.processId()), inChild)) << "sched_getattr";
    child.closeWriteChannel();
    child.waitForFinished(-1);
    EXPECT_EQ(before.runtime, inChild.runtime) << "a process started during the session";

    delete window.data();
}

// The slice goes back, and only the slice: a niceness set during the session
// stays.
TEST_F(SessionThreadSliceTest, ARenicedThreadKeepsItsNewNicenessWhenTheSliceGoesBack)
{
    const pid_t thread = pid_t(syscall(SYS_gettid));
    ASSERT_EQ(0, setpriority(PRIO_PROCESS, thread, 3));
    const SchedAttributes before = threadAttributes();
    QPointer<DisplayWindow> window = makeWindow();
    ASSERT_EQ(0, setpriority(PRIO_PROCESS, thread, 6));
    delete window.data();
    const SchedAttributes after = threadAttributes();
    EXPECT_EQ(6, after.nice);
    EXPECT_EQ(before.runtime, after.runtime);
    EXPECT_EQ(before.flags, after.flags);
}

// Drops CAP_SYS_NICE from the calling thread's effective capabilities, which
// are the thread's own: the thread is then as an ordinary user's.
bool dropNiceCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// An ordinary user's process may set the flag to reset on fork but not clear
// it: the slice still goes back, the flag staying set.
TEST(SessionThreadSliceWithoutPrivilege, TheSliceGoesBackThoughTheFlagStays)
{
    std::thread unprivileged([] {
        ASSERT_TRUE(dropNiceCapability());
        const SchedAttributes before = threadAttributes();
        const uint64_t expected = before.runtime == 0 ? 0 : SessionThreadSlice::kSliceNanoseconds;
        {
            const SessionThreadSlice slice;
            EXPECT_EQ(expected, threadAttributes().runtime);
        }
        const SchedAttributes after = threadAttributes();
        EXPECT_EQ(before.runtime, after.runtime);
        EXPECT_EQ(before.nice, after.nice);
        EXPECT_EQ(before.policy, after.policy);
    });
    unprivileged.join();
}

}  // namespace
