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

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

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

}  // namespace
