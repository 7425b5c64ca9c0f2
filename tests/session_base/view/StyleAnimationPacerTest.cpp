// The pacer of a style animation: a busy bar under it keeps moving, with no
// more frames than its frame interval lets through, and the status window's
// busy bar moves every time the window is shown.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

#include "ViewTestSupport.h"
#include "WidgetTestFixture.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"
#include "session_base/view/impls/qt/StyleAnimationPacer.h"
#include "tests/fixtures/qt_patience.h"

namespace
{
using namespace std::chrono_literals;

// Counts the style's steps and the repaints of one widget. Installed after
// the pacer, it sees every event before the pacer does.
class FrameCounter : public QObject
{
public:
    explicit FrameCounter(QWidget* widget) { widget->installEventFilter(this); }
    int steps = 0;
    int paints = 0;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleAnimationUpdate)
            ++steps;
        else if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class StyleAnimationPacerTest : public view_test::WidgetTest
{
protected:
    // Waits until the counter has seen the given number of further steps and
    // every repaint they asked for has been drawn.
    static void awaitSteps(FrameCounter& counter, int more)
    {
        const int wanted = counter.steps + more;
        halv_test::qt_wait_patiently([&] { return counter.steps >= wanted; }, "more steps of the busy bar's animation");
        QCoreApplication::sendPostedEvents();
    }
};

struct PacingRow
{
    const char* name;
    std::chrono::milliseconds frame_interval;
    bool every_step_draws;
};

void PrintTo(const PacingRow& row, std::ostream* out)
{
    *out << row.name;
}

class PacingTest : public StyleAnimationPacerTest, public ::testing::WithParamInterface<PacingRow>
{
};

TEST_P(PacingTest, StepsInsideTheFrameIntervalDrawNothing)
{
    QProgressBar bar;
    bar.setRange(0, 0);
    bar.setTextVisible(false);
    new StyleAnimationPacer(&bar, GetParam().frame_interval);
    FrameCounter counter(&bar);
    bar.show();
    halv_test::qt_wait_until_exposed(&bar, "the busy bar to be shown");
    // The first step is always drawn; from then on count.
    awaitSteps(counter, 1);
    const int paints = counter.paints;

    awaitSteps(counter, 4);

    // A loaded machine may fold several steps into one repaint: wait for the
    // frames rather than count them at the fourth step.
    if (GetParam().every_step_draws)
        halv_test::qt_wait_patiently([&] { return counter.paints >= paints + 3; }, "the busy bar to draw 3 frames");
    else
        EXPECT_EQ(counter.paints, paints) << "steps inside the frame interval were drawn";
}

INSTANTIATE_TEST_SUITE_P(Intervals, PacingTest,
                         ::testing::Values(PacingRow{"none", 0ms, true}, PacingRow{"an_hour", 1h, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The style's animation of a widget is a child of the widget while it runs.
bool styleAnimates(const QWidget& widget)
{
    const auto animations = widget.findChildren<QAbstractAnimation*>();
    return std::any_of(animations.begin(), animations.end(),
                       [](const QAbstractAnimation* animation) { return animation->state() == QAbstractAnimation::Running; });
}

TEST_F(StyleAnimationPacerTest, AHiddenBarLetsTheStyleStopItsAnimation)
{
    QProgressBar bar;
    bar.setRange(0, 0);
    new StyleAnimationPacer(&bar, 1h);
    FrameCounter counter(&bar);
    bar.show();
    halv_test::qt_wait_until_exposed(&bar, "the busy bar to be shown");
    awaitSteps(counter, 1);
    ASSERT_TRUE(styleAnimates(bar)) << "the style runs no animation of its own for a busy bar";

    bar.hide();

    halv_test::qt_wait_patiently([&] { return !styleAnimates(bar); }, "the style to stop animating the hidden bar");
}

TEST_F(StyleAnimationPacerTest, StatusWindowBusyBarMovesEachTimeItIsShown)
{
    StatusInteraction_Qt status("C");
    auto* bar = status.findChild<QProgressBar*>("progressBar");
    ASSERT_NE(bar, nullptr);
    FrameCounter counter(bar);
    for (int showing = 1; showing <= 2; ++showing)
    {
        status.show_interaction();
        halv_test::qt_wait_until_exposed(&status, "the status window to be shown");
        const int paints = counter.paints;
        halv_test::qt_wait_patiently([&] { return counter.paints >= paints + 3; }, "the busy bar to draw 3 frames");
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->minimum(), bar->maximum()) << "the bar is no longer a busy bar";
        status.hide_interaction();
    }
}

}  // namespace
