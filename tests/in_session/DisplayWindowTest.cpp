// One display window as the user and the host see it: the picture painted
// one host pixel per device pixel, the mouse in the buffer's pixels, wheel
// notches, button masks, the grey page, echo suppression of the client's own
// cursor moves, the tray icon, and the overlays on top.
#include "in_session/model/IndirectDisplay.h"
#include "in_session/view/BufferWidget.h"
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/MenuOverlay.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/OverlayDialog.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/SurrogateBufferWidget.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimeLine>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Sent
{
    unsigned display;
    int x, y, wheel;
    unsigned buttons;
    bool operator==(const Sent& o) const
    {
        return display == o.display && x == o.x && y == o.y && wheel == o.wheel && buttons == o.buttons;
    }
};

std::ostream& operator<<(std::ostream& out, const Sent& s)
{
    return out << "display " << int(s.display) << " (" << s.x << "," << s.y << ") wheel " << s.wheel << " buttons "
               << s.buttons;
}

// A decode buffer with a picture no two pixels share.
std::shared_ptr<IndirectDisplay> patternDisplay(int width, int height, DisplayIdentifier id = {0, 0})
{
    auto display = std::make_shared<IndirectDisplay>(width, height, id);
    auto* pixels = reinterpret_cast<uint32_t*>(display->buffer());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * display->stride() + x] = 0xff000000u | uint32_t(x * 3) << 16 | uint32_t(y * 5) << 8 | 0x40u;
    return display;
}

// How many pixels of what the widget shows differ from the display's buffer;
// the picture must be the buffer's size, one device pixel per host pixel.
int pixelsDifferingFromBuffer(QWidget* shown, IndirectDisplay& display)
{
    const QImage grabbed = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (grabbed.size() != QSize(display.width(), display.height()))
        return -1;
    const auto* pixels = reinterpret_cast<const uint32_t*>(display.buffer());
    int differing = 0;
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            differing += grabbed.pixel(x, y) != pixels[y * display.stride() + x];
    return differing;
}

class WindowTest : public ::testing::Test
{
protected:
    gui_test::Application app;

    void SetUp() override
    {
        branding = SessionBranding::plain("Halvane Vorix Client");
        overlay = std::make_unique<OverlayController>();
        performance = std::make_unique<PerformanceIndicatorContext>();
        window = makeWindow();
    }

    void TearDown() override
    {
        delete window.data();
        QCoreApplication::processEvents();
    }

    QPointer<DisplayWindow> makeWindow()
    {
        QPointer<DisplayWindow> made =
            new DisplayWindow("Halvane Vorix Client", "Halvane Vorix Client - alice :: Pool", *branding, *overlay,
                              *performance);
        QObject::connect(made, &DisplayWindow::mouseEvent, [this](unsigned d, int x, int y, int w, unsigned b) {
            sent.push_back({d, x, y, w, b});
        });
        QObject::connect(performance.get(), &PerformanceIndicatorContext::performanceIndicatorStatusChanged, made,
                         &DisplayWindow::onPerformanceIndicatorStatusChanged);
        return made;
    }

    void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        pointer(target, type, QPointF(target->mapTo(target->window(), at)), button, held);
    }

    // A pointer event as the toolkit delivers it at a point of the window
    // given in scaled units, with the fraction the device pixel leaves: the
    // widget's own position rounded to whole units, the window's exact.
    void pointer(QWidget* target, QEvent::Type type, QPointF inWindow, Qt::MouseButton button, Qt::MouseButtons held)
    {
        const QPointF local = QPointF(target->mapFrom(target->window(), inWindow.toPoint()));
        QMouseEvent event(type, local, inWindow, target->window()->mapToGlobal(inWindow), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    void wheel(int delta)
    {
        const QPointF at(5, 6);
        QWheelEvent event(at, window->bufferWidget()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->bufferWidget(), &event);
    }

    std::shared_ptr<const SessionBranding> branding;
    std::unique_ptr<OverlayController> overlay;
    std::unique_ptr<PerformanceIndicatorContext> performance;
    QPointer<DisplayWindow> window;
    std::vector<Sent> sent;
};

TEST_F(WindowTest, TheWindowShowsTheBufferPixelForPixel)
{
    struct ScreenCase
    {
        const char* name;
        int screen;
    };
    const ScreenCase cases[] = {{"ratio 1", 0}, {"ratio 2", 2}};
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        QScreen* screen = QGuiApplication::screens()[c.screen];
        QPointer<DisplayWindow> shown = makeWindow();
        shown->move(screen->geometry().topLeft() + QPoint(50, 50));
        shown->resize(400, 300);
        shown->show();
        QCoreApplication::processEvents();
        const qreal ratio = shown->devicePixelRatioF();
        ASSERT_EQ(c.screen == 2 ? 2.0 : 1.0, ratio);
        auto display = patternDisplay(120, 80);
        shown->setDisplay(display, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(DisplayWindow::BufferPage, shown->currentPage());
        // The buffer's pixels are device pixels: the widget is smaller by the
        // ratio and its picture is the buffer itself.
        EXPECT_EQ(QSize(int(120 / ratio), int(80 / ratio)), shown->bufferWidget()->size());
        EXPECT_EQ(0, pixelsDifferingFromBuffer(shown->bufferWidget(), *display));
        // A click lands on the buffer pixel under it, odd device pixels
        // too: each device pixel of the picture is one step of the pointer.
        BufferWidget* buffer = shown->bufferWidget();
        const QPointF corner(buffer->mapTo(shown, QPoint(0, 0)));
        for (const QPoint pixel : {QPoint(20, 40), QPoint(21, 41), QPoint(22, 43), QPoint(0, 0), QPoint(119, 79)}) {
            SCOPED_TRACE(testing::Message() << "device pixel " << pixel.x() << "," << pixel.y());
            sent.clear();
            pointer(buffer, QEvent::MouseButtonPress, corner + QPointF(pixel) / ratio, Qt::LeftButton, Qt::LeftButton);
            EXPECT_EQ((std::vector<Sent>{{0, pixel.x(), pixel.y(), 0, 1}}), sent);
            // And that pixel of the picture is the buffer's.
            EXPECT_EQ(QColor(reinterpret_cast<const uint32_t*>(display->buffer())[pixel.y() * display->stride() + pixel.x()]),
                      shown->grab().toImage().pixelColor(QPoint(int((corner.x()) * ratio), int(corner.y() * ratio)) + pixel));
        }
        delete shown.data();
    }
}

// Scaled by 2, the menu bar's last device row lies half a scaled unit above
// the picture and the toolkit rounds a press there onto the picture: it is
// the bar's, not the host's, and neither is its release nor a move there;
// the picture's first row still is the host's.
TEST_F(WindowTest, ScaledThePressOnTheMenuBarsLastRowStaysOffTheHost)
{
    QScreen* doubled = QGuiApplication::screens()[2];
    window->move(doubled->geometry().topLeft() + QPoint(50, 50));
    window->resize(400, 300);
    window->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(2.0, window->devicePixelRatioF());
    // The host's display fills the window below its menu bar, as the host is
    // asked for it.
    const QSize area = window->bufferWidget()->parentWidget()->size() * 2;
    window->setDisplay(patternDisplay(area.width(), area.height()), 0);
    QCoreApplication::processEvents();
    BufferWidget* buffer = window->bufferWidget();
    QMenuBar* bar = window->menuBar();
    const QPointF corner(buffer->mapTo(window.data(), QPoint(0, 0)));
    ASSERT_EQ(corner.y(), bar->mapTo(window.data(), QPoint(0, bar->height())).y()) << "the picture starts below the bar";

    struct BarPress : QObject
    {
        std::vector<QPointF> at;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                at.push_back(static_cast<QMouseEvent*>(event)->position());
            return false;
        }
    } pressed;
    bar->installEventFilter(&pressed);
    // Right of the bar's menus, where a press opens none.
    const QPointF lastRow(bar->width() - 4, corner.y() - 0.5);
    sent.clear();
    pointer(buffer, QEvent::MouseMove, lastRow, Qt::NoButton, Qt::NoButton);
    pointer(buffer, QEvent::MouseButtonPress, lastRow, Qt::LeftButton, Qt::LeftButton);
    pointer(buffer, QEvent::MouseButtonRelease, lastRow, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(std::vector<Sent>{}, sent) << "the bar's last row reached the host";
    ASSERT_EQ(1u, pressed.at.size()) << "the press is the menu bar's";
    EXPECT_EQ(QPointF(bar->width() - 4, bar->height() - 1), pressed.at[0]);
    bar->removeEventFilter(&pressed);

    pointer(buffer, QEvent::MouseButtonPress, corner + QPointF(10, 0), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ((std::vector<Sent>{{0, 20, 0, 0, 1}}), sent) << "the picture's first row is the host's";
    // A drag begun on the picture goes on past its edge.
    pointer(buffer, QEvent::MouseMove, lastRow, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(-1, sent[1].y);
    pointer(buffer, QEvent::MouseButtonRelease, corner + QPointF(10, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(3u, sent.size());
}

TEST_F(WindowTest, MovedToAMonitorOfAnotherRatioTheBufferStaysPixelForPixel)
{
    QScreen* plain = QGuiApplication::screens()[0];
    QScreen* doubled = QGuiApplication::screens()[2];
    window->move(plain->geometry().topLeft() + QPoint(50, 50));
    window->resize(400, 300);
    window->show();
    QCoreApplication::processEvents();
    auto display = patternDisplay(120, 80);
    window->setDisplay(display, 0);
    QCoreApplication::processEvents();
    QSignalSpy resized(window.data(), &DisplayWindow::windowResized);

    const struct
    {
        QScreen* screen;
        qreal ratio;
    } moves[] = {{doubled, 2.0}, {plain, 1.0}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.screen->name().toStdString());
        resized.clear();
        window->move(move.screen->geometry().topLeft() + QPoint(60, 40));
        QCoreApplication::processEvents();
        ASSERT_EQ(move.ratio, window->devicePixelRatioF());
        EXPECT_EQ(QSize(int(120 / move.ratio), int(80 / move.ratio)), window->bufferWidget()->size());
        EXPECT_EQ(0, pixelsDifferingFromBuffer(window->bufferWidget(), *display));
        // Its size in device pixels changed: the layout asked of the host too.
        EXPECT_GE(resized.count(), 1);
    }
}

TEST_F(WindowTest, WheelNotchesAddUpAcrossEvents)
{
    window->setDisplay(patternDisplay(64, 48), 0);
    BufferWidget::resetAccumulatedWheel();
    const int deltas[] = {-120, 60, 60, 30, -30, 240};
    const int expected[] = {1, 0, -1, 0, 0, -2};
    for (size_t i = 0; i < std::size(deltas); ++i) {
        sent.clear();
        wheel(deltas[i]);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(expected[i], sent[0].wheel) << "delta " << deltas[i] << " (step " << i << ")";
    }
}

TEST_F(WindowTest, ButtonMasksAreTheButtonsStillHeld)
{
    window->setDisplay(patternDisplay(64, 48), 0);
    struct ButtonCase
    {
        const char* name;
        QEvent::Type type;
        Qt::MouseButton button;
        Qt::MouseButtons held;
        unsigned expected;
        bool bufferOnly;  // only the buffer follows the mouse without a button
    };
    const ButtonCase cases[] = {
        {"right drag", QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 4, false},
        {"left and right", QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, 5, false},
        {"left released, right held", QEvent::MouseButtonRelease, Qt::LeftButton, Qt::RightButton, 4, false},
        {"middle", QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, 2, false},
        {"back button dropped", QEvent::MouseButtonPress, Qt::BackButton, Qt::BackButton | Qt::LeftButton, 1, false},
        {"double click", QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, 1, false},
        {"plain move", QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0, true},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (QWidget* target : {static_cast<QWidget*>(window->bufferWidget()),
                                static_cast<QWidget*>(window->surrogateWidget())}) {
            if (c.bufferOnly && target != window->bufferWidget())
                continue;
            sent.clear();
            mouse(target, c.type, QPoint(7, 9), c.button, c.held);
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(c.expected, sent[0].buttons);
        }
    }
}

TEST_F(WindowTest, WithoutABufferTheGreyPageSendsForNoDisplay)
{
    EXPECT_EQ(DisplayWindow::LoadingPage, window->currentPage());
    window->setDisplay(patternDisplay(64, 48), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(DisplayWindow::BufferPage, window->currentPage());
    window->setDisplay(nullptr, -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(DisplayWindow::SurrogatePage, window->currentPage());
    EXPECT_EQ(QColor(75, 75, 75), window->surrogateWidget()->palette().color(QPalette::Window));
    sent.clear();
    mouse(window->surrogateWidget(), QEvent::MouseButtonPress, QPoint(3, 4), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ((std::vector<Sent>{{unsigned(-1), 3, 4, 0, 1}}), sent);
}

// A screen reader asks for a widget's count of children and then for each
// child, in calls of their own. The host's first picture can be larger than
// the window (its desktop's size, before the window's own is asked for) and
// the next one fits: the picture's scroll bars go between the count and the
// questions. Each position counted answers with one of the area's own
// widgets or with nothing, and the picture is still there to be read.
TEST_F(WindowTest, AReaderThatCountedThePicturesScrollBarsReadsOnOnceTheyGo)
{
    window->resize(400, 300);
    window->show();
    QCoreApplication::processEvents();
    auto* area = window->bufferWidget()->parentWidget()->parentWidget();
    auto* scrolled = qobject_cast<QScrollArea*>(area);
    ASSERT_NE(nullptr, scrolled);
    const auto barsShown = [scrolled] {
        return scrolled->horizontalScrollBar()->isVisible() && scrolled->verticalScrollBar()->isVisible();
    };
    window->setDisplay(patternDisplay(1200, 900), 0);
    ASSERT_TRUE(QTest::qWaitFor(barsShown, 60000)) << "waited for the scroll bars of a picture larger than the window";
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(scrolled);
    ASSERT_NE(nullptr, read);
    const int counted = read->childCount();
    ASSERT_GE(counted, 3) << "the picture's view and its two scroll bars";

    window->setDisplay(patternDisplay(120, 80), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scrolled->horizontalScrollBar()->isVisible() &&
                                             !scrolled->verticalScrollBar()->isVisible(); },
                                60000))
        << "waited for the scroll bars to go with a picture smaller than the window";
    bool pictureRead = false;
    for (int i = 0; i < counted; ++i) {
        SCOPED_TRACE(testing::Message() << "child " << i << " of " << counted << " counted");
        QAccessibleInterface* child = read->child(i);
        if (!child)
            continue;
        auto* widget = qobject_cast<QWidget*>(child->object());
        ASSERT_NE(nullptr, widget);
        EXPECT_EQ(area, widget->parentWidget());
        pictureRead = pictureRead || widget->isAncestorOf(window->bufferWidget());
    }
    EXPECT_TRUE(pictureRead);
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(window->bufferWidget());
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(QAccessible::Canvas, picture->role());
    EXPECT_EQ(QStringLiteral("Remote desktop"), picture->text(QAccessible::Name));
}

TEST_F(WindowTest, TheClientsOwnCursorMovesAreNotEchoedToTheHost)
{
    window->setDisplay(patternDisplay(640, 480), 0);
    QCoreApplication::processEvents();
    struct EchoCase
    {
        const char* name;
        std::vector<QPoint> warps;    // host positions, in order
        std::vector<Sent> arriving;   // local events, in order
        std::vector<Sent> expected;   // what reaches the host
        size_t warpsLeft;
    };
    const EchoCase cases[] = {
        {"echo dropped, click sent", {{100, 200}}, {{0, 100, 200, 0, 0}, {0, 100, 200, 0, 1}},
         {{0, 100, 200, 0, 1}}, 0},
        {"first echo removes only its own entry", {{10, 10}, {20, 20}}, {{0, 10, 10, 0, 0}}, {}, 1},
        {"then the second echo the last", {{10, 10}, {20, 20}}, {{0, 10, 10, 0, 0}, {0, 20, 20, 0, 0}}, {}, 0},
        {"the second echo first removes both", {{10, 10}, {20, 20}}, {{0, 20, 20, 0, 0}, {0, 10, 10, 0, 0}},
         {{0, 10, 10, 0, 0}}, 0},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A window the local cursor does not reach, so that only these
        // events arrive.
        QPointer<DisplayWindow> hidden = makeWindow();
        hidden->setDisplay(patternDisplay(640, 480), 0);
        for (const QPoint& warp : c.warps)
            hidden->onHostCursorPositionUpdated(0, warp.x(), warp.y());
        sent.clear();
        for (const Sent& event : c.arriving)
            hidden->onMouseEvent(event.x, event.y, event.wheel, event.buttons);
        EXPECT_EQ(c.expected, sent);
        EXPECT_EQ(c.warpsLeft, hidden->warpCount());
        delete hidden.data();
    }
    // Another display's position is not this window's; the list is bounded.
    window->onHostCursorPositionUpdated(1, 5, 5);
    EXPECT_EQ(0u, window->warpCount());
    for (int i = 0; i < 200; ++i)
        window->onHostCursorPositionUpdated(0, i, i);
    EXPECT_EQ(DisplayWindow::kMaxWarps, window->warpCount());
}

TEST_F(WindowTest, TheTrayIconFollowsDisplayZero)
{
    QPointer<DisplayWindow> other = makeWindow();
    window->setDisplay(patternDisplay(64, 48), 0);
    other->setDisplay(patternDisplay(64, 48), 1);
    struct TrayCase
    {
        int status;
        const char* toolTip;
    };
    // A status the icon does not know leaves it as it was.
    const TrayCase cases[] = {{1, "Session optimal"}, {2, "Session laggy"}, {7, "Session laggy"}, {3, "Session lost"}};
    for (const TrayCase& c : cases) {
        performance->setStatus(c.status);
        ASSERT_TRUE(window->trayIcon());
        EXPECT_EQ(c.toolTip, window->trayIcon()->toolTip().toStdString()) << "status " << c.status;
        EXPECT_FALSE(other->trayIcon());
    }
    // Display 0 moves to the other window: so does the icon.
    window->setDisplay(patternDisplay(64, 48), 1);
    other->setDisplay(patternDisplay(64, 48), 0);
    emit performance->performanceIndicatorStatusChanged();
    EXPECT_FALSE(window->trayIcon());
    ASSERT_TRUE(other->trayIcon());
    EXPECT_EQ("Session lost", other->trayIcon()->toolTip().toStdString());
    delete other.data();
    // A status set twice changes once.
    QSignalSpy changes(performance.get(), &PerformanceIndicatorContext::performanceIndicatorStatusChanged);
    performance->setStatus(2);
    performance->setStatus(2);
    EXPECT_EQ(1, changes.count());
}

TEST_F(WindowTest, FullScreenHidesTheMenuBarInTheSlidingOne)
{
    window->resize(500, 400);
    window->show();
    QCoreApplication::processEvents();
    window->setFullScreen(true, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ("Exit &Fullscreen", window->fullScreenAction()->text().toStdString());
    EXPECT_TRUE(window->menuBar()->isHidden());
    EXPECT_FALSE(window->menuOverlay()->isHidden());
    EXPECT_EQ(QSize(500, 400), window->normalGeometry().size());
    window->setFullScreen(false, false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ("Show &Fullscreen", window->fullScreenAction()->text().toStdString());
    EXPECT_TRUE(window->menuOverlay()->isHidden());
    // Frameless: sized by the GUI, not put into the full-screen state.
    window->setFullScreen(true, true);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->isFullScreen());
}

TEST_F(WindowTest, TheMenuBarSlidesAFullBarIn300AndOutIn200)
{
    MenuOverlay* bar = window->menuOverlay();
    bar->setWidth(400);
    struct SlideCase
    {
        int height;
        int from;
        bool opening;
        int duration;
    };
    // The last rows: a bar not laid out yet, or already past the end its
    // slide goes to, takes no time (never a negative one).
    const SlideCase cases[] = {{20, -20, true, 300}, {20, -10, true, 150}, {20, 0, false, 200},
                               {20, -5, false, 150},  {20, 4, true, 0},     {20, -30, false, 0},
                               {0, -10, true, 0},     {0, 0, false, 0}};
    for (const SlideCase& c : cases) {
        bar->menuBar()->setFixedHeight(c.height);
        bar->setYPos(c.from);
        if (c.opening) {
            bar->onConfigureAndStartOpeningAnimation();
            EXPECT_EQ(c.duration, bar->openingAnimation().duration()) << "opening from " << c.from;
        } else {
            bar->onConfigureAndStartClosingAnimation();
            EXPECT_EQ(c.duration, bar->closingAnimation().duration()) << "closing from " << c.from;
        }
    }
}

TEST_F(WindowTest, AnOpenMenuKeepsTheBarOpen)
{
    MenuOverlay* bar = window->menuOverlay();
    bar->menuBar()->setFixedHeight(20);
    bar->setWidth(400);
    bar->setYPos(-20);
    QMenu* menu = bar->menuBar()->actions().first()->menu();
    ASSERT_TRUE(menu);
    bar->setMouseInside(true);
    EXPECT_EQ("closedWaiting", bar->stateName().toStdString());
    bar->openDelayElapsed();
    EXPECT_EQ("opening", bar->stateName().toStdString());
    menu->popup(QPoint(10, 10));
    EXPECT_EQ(2, bar->openCount());
    // The pointer leaves for the menu: the slide finishes and the bar stays.
    bar->setMouseInside(false);
    EXPECT_EQ(1, bar->openCount());
    EXPECT_EQ("opening", bar->stateName().toStdString());
    const_cast<QPropertyAnimation&>(bar->openingAnimation()).setCurrentTime(bar->openingAnimation().duration());
    EXPECT_EQ("open", bar->stateName().toStdString());
    EXPECT_EQ(0, bar->ypos());
    menu->hide();
    EXPECT_EQ(0, bar->openCount());
    EXPECT_EQ("waiting", bar->stateName().toStdString());
    bar->closeWaitElapsed();
    EXPECT_EQ("closing", bar->stateName().toStdString());
    // The pointer back before the bar is gone: it slides in again from
    // where the closing slide got to.
    bar->setYPos(-8);
    bar->setMouseInside(true);
    EXPECT_EQ("opening", bar->stateName().toStdString());
    EXPECT_EQ(120, bar->openingAnimation().duration());
}

// The reconnecting notice is made the first time it shows, over the picture
// and under the menu bar's strip; a window opened while it shows has it at once.
TEST_F(WindowTest, TheReconnectionNoticeIsMadeWhenItFirstShows)
{
    window->resize(600, 400);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, window->findChild<OverlayDialog*>());
    overlay->show("Your session was interrupted.");
    auto* notice = window->findChild<OverlayDialog*>();
    ASSERT_NE(nullptr, notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(window->centralWidget()->geometry(), notice->geometry());
    const QObjectList& layers = window->children();
    EXPECT_LT(layers.indexOf(notice), layers.indexOf(window->menuOverlay())) << "the notice covers the menu overlay";

    QPointer<DisplayWindow> second = makeWindow();
    auto* secondNotice = second->findChild<OverlayDialog*>();
    ASSERT_NE(nullptr, secondNotice);
    EXPECT_FALSE(secondNotice->isHidden());
    EXPECT_EQ("Your session was interrupted.", secondNotice->text().toStdString());
    delete second.data();
}

// The reconnecting notice is read whole: its text gets all the room it asks
// for inside the panel, and the panel lies inside the window.
TEST_F(WindowTest, TheOverlaysTextFitsItsPanel)
{
    window->resize(1024, 700);
    window->show();
    OverlayDialog* dialog = window->overlayDialog();
    overlay->show("Your session was interrupted. Please wait while we attempt to reconnect....");
    QCoreApplication::processEvents();
    auto* label = dialog->findChild<QLabel*>();
    ASSERT_TRUE(label);
    QWidget* panel = label->parentWidget();
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_TRUE(panel->rect().contains(label->geometry())) << "the text runs past the panel's edge";
    for (QWidget* part : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    {
        if (part->isVisible())
        {
            EXPECT_TRUE(panel->rect().contains(part->geometry())) << part->metaObject()->className();
        }
    }
    EXPECT_TRUE(dialog->rect().contains(panel->geometry()));
}

// The spinner of the reconnecting notice turns its picture, which each
// window reads only when its notice first shows.
TEST_F(WindowTest, TheOverlaysSpinnerShowsItsPicture)
{
    window->resize(1024, 700);
    window->show();
    overlay->show("Your session was interrupted. Please wait while we attempt to reconnect....");
    QCoreApplication::processEvents();
    auto* label = window->overlayDialog()->findChild<QLabel*>();
    ASSERT_TRUE(label);
    QWidget* spinner = nullptr;
    for (QWidget* part : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (part != label && !qobject_cast<QDialogButtonBox*>(part))
            spinner = part;
    ASSERT_TRUE(spinner);
    const QImage picture(":/session/spinnerProgress/spinner.png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), spinner->size());
    QImage shown(spinner->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    spinner->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    int painted = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            painted += qAlpha(shown.pixel(x, y)) != 0;
    EXPECT_GT(painted, shown.width() * shown.height() / 20) << "the spinner painted " << painted << " pixels";
}

TEST_F(WindowTest, TheOverlayFadesAndShowsItsPanelOnlyWithText)
{
    window->resize(600, 400);
    window->show();
    OverlayDialog* dialog = window->overlayDialog();
    overlay->show("");
    EXPECT_FALSE(dialog->isHidden());
    EXPECT_FALSE(dialog->panelShown());
    overlay->hide();
    EXPECT_TRUE(dialog->isHidden());
    overlay->show("Your session was interrupted.");
    EXPECT_TRUE(dialog->panelShown());
    // A second show changes nothing, not even the text.
    overlay->show("Another");
    EXPECT_EQ("Your session was interrupted.", dialog->text().toStdString());
    overlay->setOpacity(200);
    EXPECT_EQ(200, dialog->alpha());
    overlay->hide();
    // From opacity 200 the fade-out goes on 64 ms into its 300.
    EXPECT_EQ(64, overlay->fadeOut().currentTime());
    EXPECT_EQ(QTimeLine::Running, overlay->fadeOut().state());
    EXPECT_EQ(64, overlay->fadeOutProgressForValue(200));
    EXPECT_EQ(0, overlay->fadeOutProgressForValue(255));
    EXPECT_EQ(300, overlay->fadeOutProgressForValue(0));
}

}  // namespace
