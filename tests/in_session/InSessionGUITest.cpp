// The session windows as the manager and the user see them: how many there
// are, the layouts they ask for, which window shows which host display, the
// reconnecting overlay's minimum, closing windows and the host's cursor.
// Offscreen with three monitors (GuiTestSupport.h).
#include "in_session/controller/IInSessionGUIListener.h"
#include "in_session/controller/IMouseEventListener.h"
#include "in_session/controller/VorixWrapper.h"
#include "in_session/model/HardwareHost.h"
#include "in_session/model/IndirectDisplay.h"
#include "in_session/view/BufferWidget.h"
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/InSessionGUI_Qt.h"
#include "in_session/view/MenuBarDetector.h"
#include "in_session/view/MenuOverlay.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/OverlayDialog.h"
#include "in_session/view/SessionBranding.h"
#include "session_base/settings/SettingsManager.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/in_session/GuiTestSupport.h"
#include "vorix_client_test_control.h"
#include "tests/fixtures/qt_patience.h"

#include <QApplication>
#include <QAction>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingListener : public IInSessionGUIListener
{
public:
    // The calls that are not focus changes.
    std::vector<std::string> actions() const
    {
        std::vector<std::string> kept;
        for (const std::string& call : calls)
            if (call != "keyInterceptorTargetChanged")
                kept.push_back(call);
        return kept;
    }

    void desiredTopologyChanged(const Topology& topology) override
    {
        calls.push_back("desiredTopologyChanged");
        lastTopology = topology;
    }
    void keyInterceptorTargetChanged() override
    {
        calls.push_back("keyInterceptorTargetChanged");
        if (gui)
            targets.push_back(gui->hasKeyboardInterceptorTarget());
    }
    void aboutInteraction() override { calls.push_back("aboutInteraction"); }
    void cancelReconnection() override { calls.push_back("cancelReconnection"); }
    void fullScreenToggled() override { calls.push_back("fullScreenToggled"); }
    void sendCtrlAltDelClicked() override { calls.push_back("sendCtrlAltDelClicked"); }
    void exitApplication() override { calls.push_back("exitApplication"); }
    void closeSession() override { calls.push_back("closeSession"); }
    Topology lastHostTopology() const override { return Topology(); }
    void exitGUI() override { calls.push_back("exitGUI"); }

    std::vector<std::string> calls;
    Topology lastTopology;
    // Whether a session window had the keyboard, asked at each focus change
    // told, as the manager asks.
    IInSessionGUI* gui = nullptr;
    std::vector<bool> targets;
};

struct MouseRecord
{
    unsigned display;
    int x, y, wheel;
    unsigned buttons;
};

class RecordingMouse : public IMouseEventListener
{
public:
    void mouseEvent(unsigned displayId, int x, int y, int wheel, unsigned buttons) override
    {
        events.push_back({displayId, x, y, wheel, buttons});
    }
    std::vector<MouseRecord> events;
};

std::string describe(const Topology& topology)
{
    std::string text = "primary " + std::to_string(topology.getPrimaryDisplayId()) + ":";
    for (unsigned i = 0; i < topology.numDisplays(); ++i) {
        const Topology::DisplayInfo& d = topology.displayInfo(i);
        text += " " + std::to_string(d.x) + "," + std::to_string(d.y) + " " + std::to_string(d.width) + "x" +
                std::to_string(d.height);
    }
    return text;
}

std::shared_ptr<IDisplay> hostDisplay(int x, int y, int w = 64, int h = 32)
{
    return std::make_shared<IndirectDisplay>(w, h, DisplayIdentifier{x, y});
}

class GuiTest : public ::testing::Test
{
protected:
    gui_test::Application app;

    void SetUp() override
    {
        // The model asks the session library through the wrapper, as in the
        // client, which always holds one.
        set_hardware_host_query(&VorixWrapper::hostEncodesInHardware);
        ASSERT_EQ(3, QGuiApplication::screens().size());
        home = std::make_unique<halv_test::TemporaryHome>();
        settings = std::make_unique<SettingsManager>();
    }

    void TearDown() override
    {
        gui.reset();
        QCoreApplication::processEvents();
    }

    void makeGui(bool fullScreen, int windows, InSessionGUI_Qt::Options options = InSessionGUI_Qt::Options(),
                 const std::string& sessionLabel = "alice :: Pool")
    {
        gui.reset();
        gui = std::make_unique<InSessionGUI_Qt>(fullScreen, windows, "Halvane Vorix Client", sessionLabel,
                                                SessionBranding::plain("Halvane Vorix Client"), *settings,
                                                std::move(options));
        gui->setInSessionGUIListener(&listener);
        gui->setMouseListener(&mouse);
        QCoreApplication::processEvents();
    }

    // One windowed session window showing a host display, active, so that
    // it holds the keyboard.
    DisplayWindow* activeSessionWindow(InSessionGUI_Qt::Options options = InSessionGUI_Qt::Options())
    {
        makeGui(false, 1, std::move(options));
        DisplayWindow* window = gui->windows()[0];
        listener.gui = gui.get();
        window->activateWindow();
        window->setDisplay(hostDisplay(0, 0), 0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return window;
    }

    // A modal box of the client's own over window, closed by an Escape
    // press whose release is left to the caller; the window manager then
    // activates the session window again.
    void closeABoxWithEscape(DisplayWindow* window)
    {
        QMessageBox box(QMessageBox::Information, "Halvane Vorix Client", "Note", QMessageBox::Ok, window);
        box.setModal(true);
        box.show();
        QCoreApplication::processEvents();
        QTest::keyPress(&box, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_FALSE(box.isVisible()) << "Escape closes the box";
        window->activateWindow();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::vector<int> windowDisplayIds() const
    {
        std::vector<int> ids;
        for (const DisplayWindow* window : gui->windows())
            ids.push_back(window->displayId());
        return ids;
    }

    std::unique_ptr<halv_test::TemporaryHome> home;
    std::unique_ptr<SettingsManager> settings;
    RecordingListener listener;
    RecordingMouse mouse;
    std::unique_ptr<InSessionGUI_Qt> gui;
};

TEST(WindowCountTest, OneWindowPerMonitorUnlessFewerAreAsked)
{
    struct CountCase
    {
        bool fullScreen;
        int requested;
        int screens;
        int expected;
    };
    const CountCase cases[] = {
        {true, 0, 3, 3}, {true, 2, 3, 2}, {true, 5, 3, 3}, {true, 1, 1, 1},
        // A negative count is no count: one window per monitor, never none.
        {true, -1, 3, 3}, {true, -7, 2, 2},
        {false, 0, 3, 1}, {false, 2, 3, 2}, {false, 5, 1, 5}, {false, -3, 3, 1},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(c.expected, InSessionGUI_Qt::windowCountFor(c.fullScreen, c.requested, c.screens))
            << (c.fullScreen ? "full screen" : "windowed") << " requested " << c.requested << " screens "
            << c.screens;
}

TEST(NativeTopologyTest, ThePrimaryMonitorComesFirstInDevicePixels)
{
    gui_test::Application app;
    set_hardware_host_query(&VorixWrapper::hostEncodesInHardware);
    Vorix_Test_SetHardwareHost(0, 0, 0);
    using Screen = InSessionGUI_Qt::Screen;
    const QList<Screen> row = {{QRect(0, 0, 1920, 1080), 1.0},
                               {QRect(1920, 0, 1280, 1024), 1.0},
                               {QRect(3200, 0, 1280, 800), 2.0}};
    struct SwapCase
    {
        int primary;
        std::string expected;
    };
    const SwapCase cases[] = {
        {0, "primary 0: 0,0 1920x1080 1920,0 1280x1024 3200,0 2560x1600"},
        {1, "primary 0: 1920,0 1280x1024 0,0 1920x1080 3200,0 2560x1600"},
        {2, "primary 0: 3200,0 2560x1600 1920,0 1280x1024 0,0 1920x1080"},
        // A primary the list does not hold changes nothing.
        {3, "primary 0: 0,0 1920x1080 1920,0 1280x1024 3200,0 2560x1600"},
        {-1, "primary 0: 0,0 1920x1080 1920,0 1280x1024 3200,0 2560x1600"},
    };
    for (const SwapCase& c : cases)
        EXPECT_EQ(c.expected, describe(InSessionGUI_Qt::nativeTopologyOf(row, c.primary))) << "primary " << c.primary;
    // A hardware host's layouts are never reordered.
    Vorix_Test_SetHardwareHost(2, 1920, 1080);
    EXPECT_EQ("primary 0: 0,0 1920x1080 1920,0 1280x1024 3200,0 2560x1600",
              describe(InSessionGUI_Qt::nativeTopologyOf(row, 1)));
    Vorix_Test_SetHardwareHost(0, 0, 0);
}

TEST_F(GuiTest, TheDesiredLayoutFollowsTheWindows)
{
    // Full screen: one window on each monitor, where the monitor is.
    makeGui(true, 0);
    ASSERT_EQ(3, gui->windows().size());
    EXPECT_EQ("primary 0: 0,0 1920x1080 1920,0 1280x1024 3200,0 2560x1600", describe(gui->desiredTopology()));
    EXPECT_EQ(describe(gui->nativeTopology()), describe(gui->desiredTopology()));

    // Windowed: a row from x 0 in window order, display 0 primary; the
    // first window keeps the saved size.
    gui.reset();
    settings->writeWindowSize(1000, 700, false);
    makeGui(false, 2);
    ASSERT_EQ(2, gui->windows().size());
    const QRect first = gui->windows()[0]->visibleRect();
    const QRect second = gui->windows()[1]->visibleRect();
    EXPECT_EQ(1000, gui->windows()[0]->width());
    EXPECT_EQ(800, gui->windows()[1]->width());
    EXPECT_EQ("primary 0: 0,0 " + std::to_string(first.width()) + "x" + std::to_string(first.height()) + " " +
                  std::to_string(first.width()) + ",0 " + std::to_string(second.width()) + "x" +
                  std::to_string(second.height()),
              describe(gui->desiredTopology()));
    // A library thread reads the layout last worked out.
    Topology fromThread;
    std::thread([&] { fromThread = gui->desiredTopology(); }).join();
    EXPECT_EQ(describe(gui->desiredTopology()), describe(fromThread));

    // The user resizing a window reports a new layout.
    listener.calls.clear();
    gui->windows()[1]->resize(640, 480);
    QCoreApplication::processEvents();
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_EQ("desiredTopologyChanged", listener.calls.back());
    EXPECT_EQ(describe(gui->desiredTopology()), describe(listener.lastTopology));
}

// A windowed session opens with the size saved last time, which may be a
// larger screen's: the window stays on the screen, frame and title bar too.
TEST_F(GuiTest, AWindowedSessionsWindowFitsOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct SizeCase
    {
        const char* name;
        QSize saved;
        bool kept;
    };
    const SizeCase cases[] = {
        {"fits", QSize(1000, 700), true},
        {"wider and taller than the screen", QSize(2600, 1500), false},
        {"as tall as the screen", QSize(900, available.height()), false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        gui.reset();
        settings->writeWindowSize(c.saved.width(), c.saved.height(), false);
        makeGui(false, 1);
        ASSERT_EQ(1, gui->windows().size());
        DisplayWindow* window = gui->windows()[0];
        halv_test::qt_wait_until_exposed(window, "the session window to be shown");
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << "window at " << frame.x() << "," << frame.y() << " "
                                               << frame.width() << "x" << frame.height();
        if (c.kept) {
            EXPECT_EQ(c.saved, window->size());
            EXPECT_EQ(QPoint(100, 100), frame.topLeft());
        }
    }
}

// What state each session window was in when it was first shown.
class FirstShowings : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<DisplayWindow*>(watched);
        if (window && event->type() == QEvent::Show && !states.contains(window))
            states.insert(window, window->windowState());
        return false;
    }
    QHash<const DisplayWindow*, Qt::WindowStates> states;
};

// A session started full screen maps its windows once, already full screen:
// a window shown windowed and then turned full screen races the window
// manager, which may keep it at its windowed size.
TEST_F(GuiTest, ASessionStartedFullScreenShowsItsWindowsFullScreenAtOnce)
{
    FirstShowings showings;
    qApp->installEventFilter(&showings);
    makeGui(true, 0);
    qApp->removeEventFilter(&showings);
    ASSERT_EQ(3, gui->windows().size());
    for (const DisplayWindow* window : gui->windows()) {
        ASSERT_TRUE(showings.states.contains(window));
        EXPECT_TRUE(showings.states.value(window) & Qt::WindowFullScreen) << "first shown windowed";
    }
    EXPECT_EQ("primary 0: 0,0 1920x1080 1920,0 1280x1024 3200,0 2560x1600", describe(gui->desiredTopology()));
}

// Holds back a window's resize events: the window takes its new size unseen.
class ResizeSwallower : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Resize; }
};

// The window manager's placing of a window and its full-screen answer,
// close together, can leave the window at its new size with only an event of
// the old size delivered, and none of the new one. The host is asked for the
// size the window has, and the full-screen menu bar spans it.
TEST_F(GuiTest, AResizeEventOfAnOlderSizeAsksTheHostForTheWindowsOwnSize)
{
    makeGui(false, 1);
    DisplayWindow* window = gui->windows()[0];
    const QSize before = window->size();
    ResizeSwallower swallower;
    window->installEventFilter(&swallower);
    window->resize(1280, 720);
    window->removeEventFilter(&swallower);
    ASSERT_EQ(QSize(1280, 720), window->size());
    listener.calls.clear();

    QResizeEvent late(before, before);
    QCoreApplication::sendEvent(window, &late);
    QCoreApplication::processEvents();

    ASSERT_FALSE(listener.calls.empty()) << "the host is never asked for the new size";
    EXPECT_EQ("desiredTopologyChanged", listener.calls.back());
    const QRect visible = window->visibleRect();
    EXPECT_EQ("primary 0: 0,0 " + std::to_string(visible.width()) + "x" + std::to_string(visible.height()),
              describe(listener.lastTopology));
    EXPECT_EQ(1280, window->menuOverlay()->width()) << "the full-screen menu bar spans the event's width";
}

// Leaving full screen, a window goes back where the user had it; one that
// was never windowed is centred on its monitor with its frame on the screen.
TEST_F(GuiTest, LeavingFullScreenRestoresTheWindowedPlaceOrCentres)
{
    settings->writeWindowSize(1000, 700, false);
    makeGui(false, 1);
    DisplayWindow* window = gui->windows()[0];
    window->setGeometry(QRect(300, 200, 1000, 700));
    QCoreApplication::processEvents();
    gui->setFullScreens(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(0, 0, 1920, 1080), window->geometry()) << "full screen on the primary monitor";
    gui->setFullScreens(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(QRect(300, 200, 1000, 700), window->geometry());

    // Started full screen on the three monitors: each window comes out in
    // the middle of its own monitor.
    makeGui(true, 0);
    ASSERT_EQ(3, gui->windows().size());
    gui->setFullScreens(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(1, gui->windows().size());
    const QRect windowed = gui->windows()[0]->geometry();
    const QRect monitor = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(monitor.center(), windowed.center());
    EXPECT_GT(windowed.top(), monitor.top());
    EXPECT_TRUE(monitor.contains(windowed));
}

// The full-screen menu bar has its menus' height and slides into sight when
// the pointer rests on the top edge; it offers leaving full screen and
// disconnecting.
TEST_F(GuiTest, TheFullScreenMenuBarSlidesInWithItsWayOut)
{
    makeGui(true, 1);
    DisplayWindow* window = gui->windows()[0];
    MenuOverlay* bar = window->menuOverlay();
    ASSERT_FALSE(bar->isHidden());
    const int height = bar->height();
    EXPECT_GT(height, 10);
    EXPECT_EQ(height, bar->menuBar()->height());
    EXPECT_EQ(-height, bar->ypos()) << "out of sight until asked for";

    auto* edge = window->findChild<MenuBarDetector*>();
    ASSERT_TRUE(edge);
    QEnterEvent enter(QPointF(10, 0), QPointF(10, 0), edge->mapToGlobal(QPointF(10, 0)));
    QApplication::sendEvent(edge, &enter);
    EXPECT_EQ("closedWaiting", bar->stateName().toStdString());
    bar->openDelayElapsed();
    ASSERT_EQ("opening", bar->stateName().toStdString());
    EXPECT_EQ(300, bar->openingAnimation().duration());
    const_cast<QPropertyAnimation&>(bar->openingAnimation()).setCurrentTime(300);
    EXPECT_EQ("open", bar->stateName().toStdString());
    EXPECT_EQ(QPoint(0, 0), bar->geometry().topLeft());
    EXPECT_EQ(height, bar->geometry().height());
    EXPECT_TRUE(window->rect().contains(bar->geometry())) << "the whole bar is in sight";

    std::vector<std::string> items;
    for (QAction* menu : bar->menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            items.push_back(item->text().toStdString());
    EXPECT_NE(std::find(items.begin(), items.end(), "Exit &Fullscreen"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "&Disconnect"), items.end());
}

// While a menu of the session window is open the keyboard is the menu's:
// the capture lets go, and takes the keyboard again when the menu closes.
// It lets go as the menu opens: keys typed at once after the click that
// opened it come before anything queued.
TEST_F(GuiTest, AnOpenMenuTakesTheKeyboardFromTheSession)
{
    DisplayWindow* window = activeSessionWindow();
    ASSERT_TRUE(gui->hasKeyboardInterceptorTarget());

    listener.targets.clear();
    QMenu* menu = window->menuBar()->actions().first()->menu();
    menu->popup(window->mapToGlobal(QPoint(10, 30)));
    ASSERT_FALSE(listener.targets.empty()) << "the manager is told only once queued events run";
    EXPECT_FALSE(listener.targets.back()) << "the manager is told the session has no keyboard";
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.targets.back());
    EXPECT_FALSE(gui->hasKeyboardInterceptorTarget());

    menu->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.targets.back());
    EXPECT_TRUE(gui->hasKeyboardInterceptorTarget());

    // A dialog of the client's own, modal over the session.
    QMessageBox box(QMessageBox::Information, "Halvane Vorix Client", "Note", QMessageBox::Ok, window);
    box.setModal(true);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(gui->hasKeyboardInterceptorTarget());
    box.hide();
}

// The key that closes a dialog of the client's own is still down when the
// dialog goes: the session takes the keyboard once it is up, or the capture,
// which presses on the host every key held when it starts, would press it
// there.
TEST_F(GuiTest, TheKeyThatClosesADialogIsUpBeforeTheSessionTakesTheKeyboard)
{
    DisplayWindow* window = activeSessionWindow();
    ASSERT_TRUE(gui->hasKeyboardInterceptorTarget());

    ASSERT_NO_FATAL_FAILURE(closeABoxWithEscape(window));
    EXPECT_FALSE(gui->hasKeyboardInterceptorTarget()) << "Escape is still down";

    QWidget* focused = QApplication::focusWidget();
    QTest::keyRelease(focused ? focused : static_cast<QWidget*>(window), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui->hasKeyboardInterceptorTarget());
    ASSERT_FALSE(listener.targets.empty());
    EXPECT_TRUE(listener.targets.back()) << "the manager is told the session has the keyboard again";
}

// The release of the key that closed a dialog may go nowhere the client
// sees (the focus still on its way back to the session window); where the
// platform tells which keys are down, the session takes the keyboard once
// that key is up instead of waiting for a release it will never get.
TEST_F(GuiTest, AClosingKeyReleasedUnseenKeepsTheKeyboardFromTheSessionOnlyWhileItIsDown)
{
    struct HeldCase
    {
        std::vector<quint32> held;
        bool sessionTakesKeyboard;
        const char* label;
    };
    const HeldCase cases[] = {{{}, true, "Escape went up unseen"}, {{0u}, false, "Escape is still down"}};
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.label);
        InSessionGUI_Qt::Options options;
        options.heldKeys = [&c] { return std::optional<std::vector<quint32>>(c.held); };
        listener.targets.clear();
        DisplayWindow* window = activeSessionWindow(options);
        ASSERT_NO_FATAL_FAILURE(closeABoxWithEscape(window));  // its release never comes

        EXPECT_EQ(gui->hasKeyboardInterceptorTarget(), c.sessionTakesKeyboard);
        ASSERT_FALSE(listener.targets.empty());
        EXPECT_EQ(bool(listener.targets.back()), c.sessionTakesKeyboard) << "what the manager is told";
    }
}

TEST_F(GuiTest, EveryWindowIsTitledWithTheSessionsUserAndDesktop)
{
    struct TitleCase
    {
        bool fullScreen;
        const char* label;
        const char* title;
    };
    const TitleCase cases[] = {
        {false, "alice :: Windows A", "Halvane Vorix Client - alice :: Windows A"},
        {true, "alice :: Windows A", "Halvane Vorix Client - alice :: Windows A"},
        {false, "Pool", "Halvane Vorix Client - Pool"},
        {false, "", "Halvane Vorix Client"},
    };
    for (const TitleCase& c : cases) {
        makeGui(c.fullScreen, 2, InSessionGUI_Qt::Options(), c.label);
        ASSERT_EQ(2, gui->windows().size());
        for (const DisplayWindow* window : gui->windows()) {
            EXPECT_EQ(QString(c.title), window->windowTitle()) << c.label;
            EXPECT_EQ(QString(c.title), window->windowHandle()->title()) << "what the window system is told";
        }
    }
}

TEST_F(GuiTest, HostDisplaysGoToTheWindowsOnTheMatchingMonitors)
{
    struct MapCase
    {
        const char* name;
        int windows;  // requested, full screen
        std::vector<std::pair<int, int>> hostOrigins;
        std::vector<int> expectedIds;  // display id of window 0, 1, 2
        bool failedMapping;
    };
    const MapCase cases[] = {
        {"same order", 0, {{0, 0}, {1920, 0}, {3200, 0}}, {0, 1, 2}, false},
        {"host lists them otherwise", 0, {{3200, 0}, {0, 0}, {1920, 0}}, {1, 2, 0}, false},
        // The host's layout starts left of 0: the origins are reconciled.
        {"shifted host", 0, {{-1920, 0}, {0, 0}, {1280, 0}}, {0, 1, 2}, false},
        {"fewer displays than windows", 0, {{1920, 0}}, {-1, 0, -1}, false},
        {"an origin no monitor has", 0, {{0, 0}, {1000, 0}, {3200, 0}}, {0, 1, 2}, true},
        // Two windows on three monitors: the third monitor has no window, so
        // its display goes to the window no other display claims.
        {"a monitor without a window", 2, {{3200, 0}, {0, 0}}, {1, 0}, true},
        // Its own index is taken by the display whose monitor that is.
        {"a fallback beside a matched window", 2, {{1920, 0}, {3200, 0}}, {1, 0}, true},
        {"one window", 1, {{1920, 0}, {0, 0}}, {0}, false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeGui(true, c.windows);
        std::vector<std::shared_ptr<IDisplay>> displays;
        for (const auto& [x, y] : c.hostOrigins)
            displays.push_back(hostDisplay(x, y));
        gui_test::LogCapture log;
        // From a library thread: the windows change on the GUI thread.
        std::thread([&] { gui->setDisplays(displays); }).join();
        QCoreApplication::processEvents();
        EXPECT_EQ(c.expectedIds, windowDisplayIds());
        EXPECT_EQ(c.failedMapping, log.count("setDisplays could not find a mapping for") > 0);
    }
}

TEST_F(GuiTest, AHardwareHostsDisplaysGoToTheWindowsInOrder)
{
    Vorix_Test_SetHardwareHost(3, 1920, 1080);
    makeGui(true, 0);
    gui->setDisplays({hostDisplay(0, 0), hostDisplay(0, 0), hostDisplay(0, 0)});
    QCoreApplication::processEvents();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), windowDisplayIds());
    Vorix_Test_SetHardwareHost(0, 0, 0);
}

TEST_F(GuiTest, TheReconnectingOverlayStaysAtLeastItsMinimum)
{
    int64_t now = 10000;
    InSessionGUI_Qt::Options options;
    options.now = [&now] { return now; };
    makeGui(false, 1, options);
    struct OverlayCase
    {
        int64_t shownFor;
        int expectedDelay;
    };
    const OverlayCase cases[] = {{0, 3000}, {500, 2500}, {2999, 1}, {3000, 0}, {60000, 0}};
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shown for " << c.shownFor);
        std::thread([&] { gui->showReconnectingInteraction(); }).join();
        QCoreApplication::processEvents();
        EXPECT_TRUE(gui->overlay().isVisible());
        now += c.shownFor;
        gui->closeReconnectingInteraction();
        EXPECT_TRUE(gui->closeTimer().isActive());
        EXPECT_EQ(c.expectedDelay, gui->closeTimer().interval());
        // A new show within the delay cancels the pending close.
        gui->showReconnectingInteraction();
        EXPECT_FALSE(gui->closeTimer().isActive());
        gui->closeReconnectingInteraction();
        QMetaObject::invokeMethod(const_cast<QTimer*>(&gui->closeTimer()), "timeout", Qt::DirectConnection);
    }
}

TEST_F(GuiTest, DisconnectDuringReconnectionCancelsItFirst)
{
    makeGui(false, 1);
    DisplayWindow* window = gui->windows()[0];
    listener.calls.clear();
    window->onDisconnectActionSlot();
    EXPECT_EQ((std::vector<std::string>{"closeSession"}), listener.calls);

    gui->showReconnectingInteraction();
    listener.calls.clear();
    window->onDisconnectActionSlot();
    EXPECT_EQ("Disconnecting...", window->overlayDialog()->text().toStdString());
    EXPECT_FALSE(window->overlayDialog()->buttonEnabled());
    EXPECT_EQ((std::vector<std::string>{"cancelReconnection", "closeSession"}), listener.calls);
}

TEST_F(GuiTest, ClosingAWindowReportsTheLayoutAndTheLastEndsTheSession)
{
    makeGui(false, 2);
    gui->windows()[0]->resize(900, 650);
    QCoreApplication::processEvents();
    listener.calls.clear();
    // The user closes the second window.
    gui->windows()[1]->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(1, gui->windows().size());
    EXPECT_EQ((std::vector<std::string>{"desiredTopologyChanged"}), listener.actions());
    EXPECT_EQ(1u, listener.lastTopology.numDisplays());

    listener.calls.clear();
    gui->windows()[0]->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui->windows().isEmpty());
    EXPECT_EQ((std::vector<std::string>{"closeSession"}), listener.actions());
    int width = 0, height = 0;
    bool fullScreen = true;
    settings->readWindowSize(width, height, fullScreen);
    EXPECT_EQ(900, width);
    EXPECT_EQ(650, height);
    EXPECT_FALSE(fullScreen);

    // Closed by the program, windows report nothing.
    makeGui(false, 2);
    listener.calls.clear();
    gui.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.actions().empty());
}

TEST_F(GuiTest, TheHostMovesTheLocalCursorOnlyOverAVisibleBuffer)
{
    makeGui(false, 1);
    DisplayWindow* window = gui->windows()[0];
    gui->setDisplays({hostDisplay(0, 0, 400, 300)});
    window->show();
    QCoreApplication::processEvents();
    struct CursorCase
    {
        const char* name;
        QPoint local;
        bool moved;
    };
    const QPoint bufferCorner = window->bufferWidget()->mapToGlobal(QPoint(0, 0));
    const CursorCase cases[] = {
        {"outside every window", QPoint(1900, 1000), false},
        {"over the buffer", bufferCorner + QPoint(10, 10), true},
        {"on the window's menu bar", window->mapToGlobal(QPoint(5, 2)), false},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.name);
        QCursor::setPos(c.local);
        QCoreApplication::processEvents();
        mouse.events.clear();
        gui->setCursorLocation(0, 50, 60);
        QCoreApplication::processEvents();
        EXPECT_EQ(c.moved ? bufferCorner + QPoint(50, 60) : c.local, QCursor::pos());
        // The move the client made itself is not sent back to the host.
        EXPECT_TRUE(mouse.events.empty());
    }
}

// The session phase ends outside any event loop, so the windows of a GUI
// that goes must go with it, not at a deferred deletion that never comes:
// otherwise each session leaves its windows and their pictures behind.
TEST_F(GuiTest, TheWindowsGoWithTheGui)
{
    for (const bool fullScreen : {true, false}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "windowed");
        makeGui(fullScreen, 2);
        gui->setDisplays({hostDisplay(0, 0, 400, 300), hostDisplay(1920, 0, 400, 300)});
        QCoreApplication::processEvents();
        std::vector<QPointer<DisplayWindow>> windows(gui->windows().begin(), gui->windows().end());
        ASSERT_EQ(2u, windows.size());
        gui.reset();
        for (const QPointer<DisplayWindow>& window : windows)
            EXPECT_TRUE(window.isNull());
    }
}

TEST_F(GuiTest, FocusMovingWithinTheSessionWindowsNeverLooksLikeFocusLeaving)
{
    makeGui(false, 1);
    listener.gui = gui.get();
    DisplayWindow* window = gui->windows()[0];
    window->show();
    QApplication::setActiveWindow(window);
    // Until the host's layout is known the window shows its loading page.
    gui->setDisplays({});
    QCoreApplication::processEvents();
    ASSERT_TRUE(gui->hasKeyboardInterceptorTarget());

    // The host's layout arriving and changing switches the window from its
    // loading page to the display and back: focus moves between them.
    listener.targets.clear();
    for (int round = 0; round < 2; ++round) {
        gui->setDisplays({hostDisplay(0, 0, 400, 300)});
        QCoreApplication::processEvents();
        gui->setDisplays({});
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(gui->hasKeyboardInterceptorTarget());
    EXPECT_EQ(std::vector<bool>(listener.targets.size(), true), listener.targets)
        << "the capture was told the session windows lost the keyboard";

    // Focus really leaving the session windows is still told.
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(gui->hasKeyboardInterceptorTarget());
    ASSERT_FALSE(listener.targets.empty());
    EXPECT_FALSE(listener.targets.back());
}

}  // namespace
