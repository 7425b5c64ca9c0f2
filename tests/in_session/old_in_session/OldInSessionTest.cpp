// The older session path against the stand-in session library and its
// host, with real windows on Qt's offscreen platform. Each CTest entry runs
// the cases for one screen layout (see CMakeLists.txt).
// The stand-in host's header declares a member named like Qt's emit macro.
#include "tests/in_session/InSessionTestSupport.h"

#include "in_session/controller/VorixWrapper.h"
#include "in_session/keyboard/keyboard_interceptor.h"
#include "in_session/old_in_session/InSessionController.h"
#include "in_session/old_in_session/ui/AboutInteraction_Qt.h"
#include "in_session/old_in_session/ui/BackgroundWindow.h"
#include "in_session/old_in_session/ui/InSessionGui.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "tests/fixtures/smartcard/soft_hsm_token.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/fixtures/patience.h"

using namespace in_session_test;

namespace {

// The process view: its loop is a real event loop, modal messages are
// recorded, and closing the status window (the controller's last step on
// connecting) can be waited for.
class LoopingView : public RecordingView
{
public:
    // The loop lives on this stack frame, and m_loop points to it just while it runs, so
    // exit_view() outside a run finds null and does nothing.
    int exec_view() override
    {
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
        return 0;
    }
    void exit_view() override
    {
        if (m_loop != nullptr)
            m_loop->quit();
    }
    // A count and not a flag, because one view serves all phases of a test: the second phase waits
    // for the second close. A close that came before the wait counts too.
    void close_status_window() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_statusClosed;
        m_changed.notify_all();
    }
    bool waitForStatusClosed(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        halv_test::wait_patiently(m_changed, lock, [&] { return m_statusClosed >= count; },
                                  "the status window to close");
        return true;
    }

private:
    QEventLoop* m_loop = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_statusClosed = 0;
};

// Visible windows from left to right by their screen's x, since topLevelWidgets() promises no
// order; tests can then take index 0 as the leftmost. It touches widgets, so it belongs on the GUI
// thread.
std::vector<BackgroundWindow*> shownWindows()
{
    std::vector<BackgroundWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<BackgroundWindow*>(widget); window != nullptr && window->isVisible())
            windows.push_back(window);
    std::sort(windows.begin(), windows.end(),
              [](BackgroundWindow* a, BackgroundWindow* b) { return a->screenRect().x() < b->screenRect().x(); });
    return windows;
}

// Hidden windows count as well, so a result of 0 means that the windows are destroyed and not just
// out of sight.
int liveWindowCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<BackgroundWindow*>(widget) != nullptr ? 1 : 0;
    return count;
}

// Runs on the GUI thread and returns when it has run there.
void onGui(const std::function<void()>& work)
{
    // The caller blocks until the work is done, so the work may capture the caller's locals by
    // reference. Call it from another thread than the GUI's, which would otherwise wait for
    // itself, and while the GUI thread runs an event loop.
    QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

// Lists each menu's title followed by its items, indented by two spaces and with any shortcut in
// brackets, as in "&File", "  Exit [Ctrl+Alt+F12]". Every entry of the bar must have a menu.
std::vector<std::string> menuTitles(QMenuBar* bar)
{
    std::vector<std::string> titles;
    for (QAction* action : bar->actions()) {
        titles.push_back(action->text().toStdString());
        for (QAction* item : action->menu()->actions())
            titles.push_back("  " + item->text().toStdString() + (item->shortcut().isEmpty() ? "" : " [" +
                             item->shortcut().toString().toStdString() + "]"));
    }
    return titles;
}

// Keeps what outlasts a single phase (the view, the session data and the library wrapper), so a
// test can run several phases in a row, each with a new controller.
class OldSessionTest : public LibraryTest
{
protected:
    static void SetUpTestSuite()
    {
        SuiteLog::open("old_in_session_test");
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        // The application is made once per process and shared by the suites that run in it.
        static int argc = 1;
        static char name[] = "old_in_session_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { SuiteLog::close(); }

    void SetUp() override
    {
        LibraryTest::SetUp();
        data.view = &view;
        targetRecord = target();
    }
    void TearDown() override
    {
        // The controller goes before the wrapper it was given, and both go before the base class
        // takes down its part.
        controller.reset();
        library.reset();
        LibraryTest::TearDown();
    }

    // One session phase on this (the GUI) thread while `script` plays the
    // host and the user on another thread; returns once the phase is over
    // and the controller is gone.
    void runPhase(bool windowed, bool multimonitor, const std::function<void()>& script,
                  const std::string& title = "alice :: Pool")
    {
        controller = std::make_unique<InSessionController>(data, "Test Client", library);
        controller->initialize("", false);
        // Counted before the player thread starts, since waitConnected() in the script compares
        // the view's closes with this number.
        const int phase = ++phases;
        // The player must be running before run_session(), which holds this thread until the phase
        // ends. An ASSERT_ that fails inside the script returns from the script alone, so the
        // check after it is still reached.
        std::thread player([&, phase] {
            script();
            // A failed step must not leave the phase running.
            if (!ended)
                endSession(259);
            (void)phase;
        });
        controller->run_session(&targetRecord, &noAlternates, &noTicket, std::nullopt, false, windowed, multimonitor,
                                title, true);
        // The script may use the controller through its pointer, so the player has to finish
        // before the controller is destroyed. Joining also makes the results it wrote into the
        // test's locals readable here.
        player.join();
        controller.reset();
        // Cleared for the next phase, and after the join because the player writes it.
        ended = false;
    }

    // Waits until the controller has finished with the connected report.
    bool waitConnected() { return view.waitForStatusClosed(phases); }

    // Sets the flag first, so that runPhase() does not end the session a second time. With a
    // connection state other than 0 the host is scripted to disconnect with the cause; with state
    // 0 the report is sent raw.
    void endSession(int cause)
    {
        ended = true;
        if (Vorix_Test_ConnectionState() != 0)
            Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_UNCONNECTED, eHALV_DISCONNECT_CAUSE(cause));
        else
            Vorix_Test_ReportRawConnectionState(0, cause);
    }

    // Copies the records of one library function in call order, counting from the last
    // Vorix_Test_ClearCalls(), so a test that clears first sees just what its own step caused.
    std::vector<sVORIX_TEST_CALL> callsOf(const char* name) const
    {
        std::vector<sVORIX_TEST_CALL> all;
        for (uint32_t i = 0; i < Vorix_Test_CallCount(name); ++i)
            all.push_back(call(name, i));
        return all;
    }

    // Each call becomes its first two arguments and the recorded layout text, such as "1/0
    // 0,0,2560,1440,0;" for one display of 2560 x 1440 at the origin.
    std::vector<std::string> topologies() const
    {
        std::vector<std::string> texts;
        for (const sVORIX_TEST_CALL& record : callsOf("Vorix_Display_SetTopology"))
            texts.push_back(std::to_string(record.args[0]) + "/" + std::to_string(record.args[1]) + " " + record.text);
        return texts;
    }

    // Each call becomes position, wheel and buttons, such as "32780,32790 w0 b0".
    std::vector<std::string> mouseCalls() const
    {
        std::vector<std::string> texts;
        for (const sVORIX_TEST_CALL& record : callsOf("Vorix_Mouse_Send_Absolute"))
            texts.push_back(std::to_string(record.args[0]) + "," + std::to_string(record.args[1]) + " w" +
                            std::to_string(record.args[2]) + " b" + std::to_string(record.args[3]));
        return texts;
    }

    // Declared before the data that points to it and before the controller, so it is destroyed
    // after them.
    LoopingView view;
    PervasiveSessionData data;
    // The run's wrapper, through which the older path calls the library.
    std::shared_ptr<VorixWrapper> library = std::make_shared<VorixWrapper>();
    std::unique_ptr<InSessionController> controller;
    sHALV_VORIX_CLIENT_TARGET targetRecord{};
    std::atomic<bool> ended{false};
    int phases = 0;
};

// The GUI alone, on this thread, with its callbacks recorded.
class GuiTest : public OldSessionTest
{
protected:
    void makeGui(bool allScreens, bool multimonitor = false)
    {
        // No controller takes part here: the callbacks write strings into `events`. They are bound
        // before the windows are made, so whatever is reported during the making is recorded too.
        gui = std::make_unique<InSessionGui>("Test Client", "alice :: Pool", view, multimonitor);
        gui->bindMouse([this](int x, int y, int wheel, unsigned buttons) {
            events.push_back("mouse " + std::to_string(x) + "," + std::to_string(y) + " w" + std::to_string(wheel) +
                             " b" + std::to_string(buttons));
        });
        gui->bindClose([this](unsigned index) { events.push_back("close " + std::to_string(index)); });
        gui->bindChangeDisplays([this](int count, bool multi) {
            events.push_back("displays " + std::to_string(count) + (multi ? " multi" : " single"));
        });
        gui->bindBuffer([this](unsigned index, void* buffer, unsigned width, unsigned height, unsigned) {
            events.push_back("buffer " + std::to_string(index) + (buffer ? " " : " none ") + std::to_string(width) +
                             "x" + std::to_string(height));
        });
        gui->create_background_windows(true, allScreens);
    }
    void TearDown() override
    {
        // The GUI holds callbacks that capture this fixture and was given its view, so it goes
        // first.
        gui.reset();
        OldSessionTest::TearDown();
    }
    std::vector<std::string> eventsStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // test for the prefix.
        for (const std::string& event : events)
            if (event.rfind(prefix, 0) == 0)
                found.push_back(event);
        return found;
    }

    std::unique_ptr<InSessionGui> gui;
    std::vector<std::string> events;
};

class OneScreenGuiTest : public GuiTest
{
};

TEST_F(OneScreenGuiTest, ClicksOnTheMenuBarStayLocalAndClicksBelowAreShiftedByItsRealHeight)
{
    makeGui(false);
    BackgroundWindow* window = gui->windows().at(0);
    const int barHeight = window->menuBar()->height();
    ASSERT_GT(barHeight, 0);
    // Half the bar's height lands inside the menu bar, so no mouse event may reach the callback.
    // The next click, 8 pixels below the bar, has to arrive with y = 8 whatever height the style
    // gives the bar.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, barHeight / 2));
    EXPECT_TRUE(eventsStartingWith("mouse").empty());
    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(40, barHeight + 8));
    // The GUI reports Qt's own button values, 2 for the right button; the press carries it and the
    // release carries 0. Turning them into the host's values is the controller's work.
    EXPECT_EQ((std::vector<std::string>{"mouse 40,8 w0 b2", "mouse 40,8 w0 b0"}), eventsStartingWith("mouse"));
}

TEST_F(OneScreenGuiTest, CtrlAltEnterDoesNothingForWindowsMadeFullScreen)
{
    makeGui(true);
    BackgroundWindow* window = gui->windows().at(0);
    EXPECT_TRUE(window->menuBar()->isHidden());
    // A window made full screen has no such action at all, so the keys below have nothing to
    // toggle and the window must stay as it is.
    EXPECT_EQ(nullptr, window->fullScreenAction());
    QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(window, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyPress(window, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(window->menuBar()->isHidden());
}

class ThreeScreensGuiTest : public GuiTest
{
};

TEST_F(ThreeScreensGuiTest, PositionsArriveInTheLocalLayoutAndOnlyWindowZeroCloses)
{
    ASSERT_EQ(3, QGuiApplication::screens().size());
    makeGui(true);
    const std::vector<BackgroundWindow*> windows = gui->windows();
    ASSERT_EQ(3u, windows.size());
    EXPECT_EQ(QRect(3840, 0, 1920, 1080), windows[2]->screenRect());
    EXPECT_TRUE(windows[2]->isFullScreen());
    // The third screen begins at x = 3840, so a click at 10,10 in its window must be reported as
    // 3850,10.
    QTest::mouseClick(windows[2], Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ((std::vector<std::string>{"mouse 3850,10 w0 b1", "mouse 3850,10 w0 b0"}), eventsStartingWith("mouse"));

    windows[1]->close();
    EXPECT_TRUE(eventsStartingWith("close").empty());
    EXPECT_TRUE(windows[1]->isVisible()) << "a window stays until the session ends";
    // The close of window 0 is reported to the callback, while that of window 1 above was
    // swallowed without a word.
    windows[0]->close();
    EXPECT_EQ(std::vector<std::string>{"close 0"}, eventsStartingWith("close"));
}

// ------------------------------------------------- controller alone

class OldControllerTest : public OldSessionTest
{
};

// A position is taken relative to the layout's top left corner, held inside the layout, and scaled
// so that the last pixel gives 65535, rounded to the nearest. For 2560 x 1440, x = 1280 gives 1280
// * 65535 / 2559 = 32780, and x = 1 gives 25.6, sent as 26.
TEST_F(OldControllerTest, MousePositionsAreScaledFromTheHostLayoutsCorner)
{
    struct Row
    {
        const char* name;
        std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> host;  // empty: no report
        int x, y, wheel;
        unsigned qtButtons;
        std::string sent;
    };
    // With a screen to the left, the corner is x = -1920 and the width 3840, so -1910 becomes 10
    // and 10 * 65535 / 3839 = 171. Without a host layout the position goes out unscaled. Right and
    // middle swap values between Qt (2 and 4) and the host (4 and 2), while the extra buttons keep
    // 8 + 16 = 24.
    const Row rows[] = {
        {"centre of 2560x1440", {{0, 0, 2560, 1440, 0}}, 1280, 720, 0, 0, "32780,32790 w0 b0"},
        {"last pixel of 2560x1440", {{0, 0, 2560, 1440, 0}}, 2559, 1439, 0, 0, "65535,65535 w0 b0"},
        {"second pixel of 2560x1440", {{0, 0, 2560, 1440, 0}}, 1, 1, 0, 0, "26,46 w0 b0"},
        {"before any host layout", {}, 1280, 720, 0, 0, "1280,720 w0 b0"},
        {"screen left of the primary", {{0, 0, 1920, 1080, 0}, {-1920, 0, 1920, 1080, 0}}, -1910, 10, 0, 0,
         "171,607 w0 b0"},
        {"right edge", {{0, 0, 1920, 1080, 0}, {-1920, 0, 1920, 1080, 0}}, 1920, 1080, 0, 0, "65535,65535 w0 b0"},
        {"past the layout", {{0, 0, 1000, 1000, 0}}, 5000, -20, 0, 0, "65535,0 w0 b0"},
        {"wheel away", {{0, 0, 1000, 1000, 0}}, 0, 0, 120, 0, "0,0 w-1 b0"},
        {"wheel towards", {{0, 0, 1000, 1000, 0}}, 0, 0, -120, 0, "0,0 w1 b0"},
        {"left", {{0, 0, 1000, 1000, 0}}, 0, 0, 0, Qt::LeftButton, "0,0 w0 b1"},
        {"right", {{0, 0, 1000, 1000, 0}}, 0, 0, 0, Qt::RightButton, "0,0 w0 b4"},
        {"middle", {{0, 0, 1000, 1000, 0}}, 0, 0, 0, Qt::MiddleButton, "0,0 w0 b2"},
        {"extra buttons", {{0, 0, 1000, 1000, 0}}, 0, 0, 0, Qt::BackButton | Qt::ForwardButton, "0,0 w0 b24"},
    };
    for (const Row& row : rows) {
        // A new controller for each row, so that the layout of one row cannot serve the next; the
        // "before any host layout" row depends on it.
        InSessionController fresh(data, "Test Client", library);
        if (!row.host.empty())
            fresh.handle_topology_change(unsigned(row.host.size()), row.host.data());
        Vorix_Test_ClearCalls();
        fresh.handle_mouse_event(row.x, row.y, row.wheel, row.qtButtons);
        EXPECT_EQ(std::vector<std::string>{row.sent}, mouseCalls()) << row.name;
    }
}

TEST_F(OldControllerTest, AHostLayoutWithoutEntriesIsIgnored)
{
    InSessionController fresh(data, "Test Client", library);
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY layout{0, 0, 2560, 1440, 0};
    fresh.handle_topology_change(1, &layout);
    // An empty report must leave the earlier layout in force, whether its pointer is null or not.
    // The position sent below is still scaled for 2560 x 1440, where a lost layout would send
    // 1280,720.
    fresh.handle_topology_change(0, nullptr);
    fresh.handle_topology_change(0, const_cast<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY*>(&layout));
    Vorix_Test_ClearCalls();
    fresh.handle_mouse_event(1280, 720, 0, 0);
    EXPECT_EQ(std::vector<std::string>{"32780,32790 w0 b0"}, mouseCalls());
    EXPECT_NE(std::string::npos, SuiteLog::text().find("Ignoring a host layout without displays"));
}

TEST_F(OldControllerTest, CtrlAltF12ReleasesTheModifiersAndDisconnectsWhileOtherKeysWaitForTheConnection)
{
    InSessionController fresh(data, "Test Client", library);
    fresh.handle_key_event(30, 1);
    fresh.handle_key_event(30, 0);
    EXPECT_EQ(0u, calls("Vorix_Keyboard_SendKey")) << "keys before the connection are dropped";

    // Nothing is sent for these two before the connection, yet the controller must remember them
    // as held, or the 88 that follows would not complete the combination.
    fresh.handle_key_event(29, 1);
    fresh.handle_key_event(56, 1);
    Vorix_Test_ClearCalls();
    fresh.handle_key_event(88, 1);
    std::vector<std::string> sent;
    for (const sVORIX_TEST_CALL& record : callsOf("Vorix_Keyboard_SendKey"))
        sent.push_back(std::to_string(record.args[0]) + "/" + std::to_string(record.args[1]));
    // Releases go out for six keys, not just for the two that were pressed, and the 88 itself is
    // not among them.
    EXPECT_EQ((std::vector<std::string>{"56/0", "29/0", "42/0", "312/0", "285/0", "54/0"}), sent);
    ASSERT_EQ(1u, calls("Vorix_Disconnect"));
    sVORIX_TEST_CALL last{};
    // A null name indexes the calls of all functions together, so this is the very last call: the
    // disconnection follows the releases.
    Vorix_Test_GetCall(nullptr, Vorix_Test_CallCount(nullptr) - 1, &last);
    EXPECT_STREQ("Vorix_Disconnect", last.name);
}

TEST_F(OldControllerTest, ClientCommandsAreIgnoredBeforeTheConnection)
{
    InSessionController fresh(data, "Test Client", library);
    // The handler reports to standard output, so the text is captured to tell an ignored command
    // from a processed one; the return value is true in both cases.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(InSessionController::s_handle_client_command(ClientCmd::CMD_DIRECT_RENDER, &fresh));
    EXPECT_EQ("Received command 1\nNot connected yet. Ignoring command.\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(4, ClientCmd().send(ClientCmd::CMD_DIRECT_RENDER));
}

// ------------------------------------------------------- one screen

class OneScreenTest : public OldSessionTest
{
};

TEST_F(OneScreenTest, WindowedSessionSendsOneDisplayThenEachNewImage)
{
    std::string shownTitle;
    std::vector<std::string> menus;
    QSize client;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] {
            const auto windows = shownWindows();
            ASSERT_EQ(1u, windows.size());
            shownTitle = windows[0]->windowTitle().toStdString();
            menus = menuTitles(windows[0]->menuBar());
            // The client area is read in the same turn of the GUI thread as the resize, and is
            // compared with the last image size sent before the window went.
            windows[0]->resize(640, 480);
            client = windows[0]->client_rect().size();
        });
        endSession(259);
    });
    EXPECT_EQ("Test Client - alice :: Pool", shownTitle);
    EXPECT_EQ((std::vector<std::string>{"&File", "  Exit [Ctrl+Alt+F12]", "&View", "  Show &Fullscreen", "&Help",
                                        "  &About..."}),
              menus);
    const std::vector<std::string> sent = topologies();
    // Three layouts from starting up, the image of the resized window and the final empty one make
    // five. Further images may come in between, as the window system decides, so the loop below
    // checks just how they begin.
    ASSERT_GE(sent.size(), 5u);
    const std::string screen = "1/0 0,0,2560,1440,0;";
    EXPECT_EQ((std::vector<std::string>{screen, screen, screen}), std::vector<std::string>(sent.begin(), sent.begin() + 3))
        << "initialise, connect, connected";
    for (size_t i = 3; i < sent.size() - 1; ++i)
        EXPECT_EQ("1/0 0,0,", sent[i].substr(0, 8)) << sent[i];
    EXPECT_EQ("1/0 0,0," + std::to_string(client.width()) + "," + std::to_string(client.height()) + ",0;",
              sent[sent.size() - 2])
        << "the last image before the window went";
    // Dropping the buffer is sent as a display of 0 x 0 at the end of the phase.
    EXPECT_EQ("1/0 0,0,0,0,0;", sent.back()) << "the window's buffer dropped";
    EXPECT_NE(std::string::npos, SuiteLog::text().find("Setting topology for 1 display."));
    EXPECT_EQ(0, liveWindowCount());
}

TEST_F(OneScreenTest, AnEmptyTitleLeavesTheApplicationName)
{
    std::string shownTitle;
    // With no session title the window shows the client's name alone, without the " - " that joins
    // the two in the test above.
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] { shownTitle = shownWindows().at(0)->windowTitle().toStdString(); });
        endSession(259);
    }, "");
    EXPECT_EQ("Test Client", shownTitle);
}

TEST_F(OneScreenTest, CtrlAltEnterTogglesWindowZeroAndClosingItDisconnects)
{
    std::vector<std::string> states;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] {
            BackgroundWindow* window = shownWindows().at(0);
            // Notes three things that must change together: the window's state, whether its menus
            // show, and the wording of the menu item that toggles them.
            auto record = [&] {
                states.push_back(std::string(window->isFullScreen() ? "full" : "windowed") + " " +
                                 (window->menuBar()->isVisible() ? "menus " : "no-menus ") +
                                 window->fullScreenAction()->text().toStdString());
            };
            record();
            QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
            QTest::keyPress(window, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyPress(window, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyRelease(window, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
            record();
            // Control and Alt have not been released in between, so pressing Return again must be
            // enough to go back.
            QTest::keyPress(window, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
            record();
            // Cleared so that the wait below is met by the disconnection that closing the window
            // causes.
            Vorix_Test_ClearCalls();
            window->close();
        });
        ASSERT_TRUE(waitForCall("Vorix_Disconnect", 1));
        // The client has ended this session itself; the flag keeps runPhase() from sending the
        // host's end on top of it.
        ended = true;
    });
    EXPECT_EQ((std::vector<std::string>{"windowed menus Show &Fullscreen", "full no-menus Exit &Fullscreen",
                                        "windowed menus Show &Fullscreen"}),
              states);
    EXPECT_TRUE(view.messages().empty()) << "the client's own disconnection shows nothing";
}

// Typed on the window as a user does: the keys go through the window and its
// menus first, where the Exit item has the same keys as its shortcut.
TEST_F(OneScreenTest, CtrlAltF12OnTheWindowReleasesTheModifiersBeforeDisconnecting)
{
    std::vector<std::string> sent;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        Vorix_Test_ClearCalls();
        onGui([&] {
            BackgroundWindow* window = shownWindows().at(0);
            QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
            QTest::keyPress(window, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
            QTest::keyPress(window, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier);
        });
        ASSERT_TRUE(waitForCall("Vorix_Disconnect", 1));
        // Copied after the disconnection has been recorded, so the releases that must precede it
        // are already in the list.
        for (const sVORIX_TEST_CALL& record : callsOf("Vorix_Keyboard_SendKey"))
            sent.push_back(std::to_string(record.args[0]) + "/" + std::to_string(record.args[1]));
        ended = true;
    });
    const std::vector<std::string> releases{"56/0", "29/0", "42/0", "312/0", "285/0", "54/0"};
    ASSERT_GE(sent.size(), releases.size());
    // The presses of Control and Alt may have reached the host earlier, so just the last six
    // entries are compared.
    EXPECT_EQ(releases, std::vector<std::string>(sent.end() - long(releases.size()), sent.end()))
        << "the host has the modifiers released last";
    EXPECT_EQ(sent.end(), std::find(sent.begin(), sent.end(), "88/1")) << "the host never sees the F12";
}

// The connected report arrives on a library thread; the status text is a
// widget's and is set on the GUI thread.
TEST_F(OneScreenTest, TheConnectedStatusIsSetOnTheGuiThread)
{
    // runPhase() holds this thread for the phase and runs its event loop here, so this is the GUI
    // thread's id.
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<std::pair<std::string, std::string>> texts;
    std::thread::id setOn;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] {
            // Read on the GUI thread, where the text should have been set, so that the player does
            // not reach into a widget's data.
            texts = view.status.texts();
            setOn = view.status.thread();
        });
        endSession(259);
    });
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                  {"Connected to remote desktop.  Logging in...", "InSessionController"}}),
              texts);
    EXPECT_EQ(gui, setOn);
}

TEST_F(OneScreenTest, TheWindowGeometryComesBackInTheNextPhase)
{
    const QRect wanted(100, 120, 700, 500);
    QRect second;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] {
            BackgroundWindow* window = shownWindows().at(0);
            window->setGeometry(wanted);
            // Closing straight after the move makes the geometry something that has to be stored
            // as the window goes. The next phase has another controller and other windows, so it
            // must be kept outside them.
            window->close();
        });
        ASSERT_TRUE(waitForCall("Vorix_Disconnect", 1));
        ended = true;
    });
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] { second = shownWindows().at(0)->geometry(); });
        endSession(259);
    });
    EXPECT_EQ(wanted, second);
}

TEST_F(OneScreenTest, TheAboutBoxShowsTheVersion)
{
    QSize size;
    std::string title, text;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] {
            BackgroundWindow* window = shownWindows().at(0);
            // Index 2 is the Help menu and index 0 its About item, in the order that the menu list
            // of the windowed test above fixes. A new menu before Help would break this line.
            window->menuBar()->actions().at(2)->menu()->actions().at(0)->trigger();
        });
        // A second trip to the GUI thread, so that work queued by the trigger gets its turn before
        // the box is looked for.
        onGui([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* about = qobject_cast<AboutInteraction_Qt*>(widget); about && about->isVisible()) {
                    size = about->size();
                    title = about->windowTitle().toStdString();
                    text = about->findChild<QLabel*>("aboutMessage")->text().toStdString();
                }
        });
        endSession(259);
    });
    EXPECT_EQ(QSize(401, 190), size);
    EXPECT_EQ("Test Client - About", title);
    // Checks the beginning of the text alone; whatever follows the version line is left open.
    EXPECT_EQ(0u, text.find("Version 1.0 \u2014 20130930\n")) << text;
}

// One cause of disconnection with the message it must bring up; an empty kind means that the phase
// ends without one.
struct CauseRow
{
    int cause;
    const char* kind;  // "" for none
    const char* text;
};

// The last four rows are the silent ones. Among them is 259, which other tests use to end a phase
// with no message, and -500, a value outside the range of the rest.
const CauseRow kCauses[] = {
    {0, "warning", "This desktop has no sources available or it has timed out.  Please try connecting to this desktop again later."},
    {256, "error", "The Connection Server has stopped this session due to an internal error"},
    {257, "warning", "You have been disconnected because you logged in from another location or your host was shutdown or restarted. Click OK to continue."},
    {258, "warning", "You have been disconnected because your session timed out. Click OK to continue."},
    {260, "warning", "You have been disconnected because an administrator disconnected you. Click OK to continue."},
    {261, "warning", "You have been disconnected because you logged in from another location. Click OK to continue."},
    {513, "error", "You have been disconnected due to a configuration error (0x201). Please contact your IT administrator for assistance."},
    {770, "warning", "You have been disconnected an administrator disconnected you. Click OK to continue."},
    {1024, "error", "The network connection has been lost (TCP/TLS)"},
    {1025, "error", "Session startup has timed out (media channels)"},
    {1026, "error", "Session startup has timed out (UDP)"},
    {1027, "error", "The network connection has been lost (UDP)"},
    {1028, "error", "Session stopped due to an incompatible VM video driver version"},
    {1029, "error", "Failed to find a common enabled encryption algorithm (AES-GCM-128 or SALSA-12-256)"},
    {1031, "error", "The network connection has been closed (TCP/TLS) possibly due to AES-GCM-128 being disabled"},
    {1536, "", ""},
    {1030, "", ""},
    {259, "", ""},
    {-500, "", ""},
};

TEST_F(OneScreenTest, EveryCauseEndsThePhaseWithItsMessage)
{
    for (const CauseRow& row : kCauses) {
        // The view gathers messages over all phases of the test, so each row compares with the
        // number shown before it.
        const size_t before = view.messages().size();
        runPhase(false, false, [&] {
            ASSERT_TRUE(waitConnected());
            endSession(row.cause);
        });
        const std::vector<ShownMessage> shown = view.messages();
        if (row.kind[0] == '\0') {
            EXPECT_EQ(before, shown.size()) << row.cause;
            // Silent rows stop here, because shown.back() would be the message of an earlier row.
            continue;
        }
        ASSERT_EQ(before + 1, shown.size()) << row.cause;
        EXPECT_EQ(row.kind, shown.back().kind) << row.cause;
        EXPECT_EQ(row.text, shown.back().text) << row.cause;
        EXPECT_EQ("InSessionController", shown.back().context) << row.cause;
        EXPECT_EQ(0, liveWindowCount()) << row.cause;
    }
}

// A card of the test card module in its reader, its slot queries counted.
class CountedCard : public SmartcardToken
{
public:
    explicit CountedCard(std::unique_ptr<SmartcardToken> card) : m_card(std::move(card)) {}
    SmartcardTokenInfo info() override { return m_card->info(); }
    SmartcardLoginResult login(const SecretString& pin) override { return m_card->login(pin); }
    std::vector<SmartcardCertificate> certificates_with_keys() override { return m_card->certificates_with_keys(); }
    bool sign(const std::vector<unsigned char>& id, SmartcardSignature scheme, const unsigned char* input,
              unsigned int length, unsigned char* signature, unsigned int* signatureLength) override
    {
        return m_card->sign(id, scheme, input, length, signature, signatureLength);
    }
    bool present() override
    {
        ++asked;
        return m_card->present();
    }
    std::atomic<int> asked{0};

private:
    std::unique_ptr<SmartcardToken> m_card;
};

TEST_F(OneScreenTest, TakingOutTheCardEndsTheSessionItSignedInUnlessTheBrokerSaidNot)
{
    // Both settings run through the same steps with a card of their own, so the difference in the
    // outcome comes from the flag.
    for (const bool endsOnRemoval : {true, false}) {
        halv_test::SoftHsmToken soft;
        soft.add_identity({});
        std::string error;
        std::unique_ptr<SmartcardToken> opened =
            open_smartcard_token(halv_test::SoftHsmToken::test_card_module_path(), error);
        ASSERT_TRUE(opened) << error;
        auto card = std::make_shared<CountedCard>(std::move(opened));
        data.smartcard_token = card;
        data.end_session_on_card_removal = endsOnRemoval;
        // The log grows over the whole suite, so its length is kept here and just the part written
        // by this pass is searched below.
        const std::string logBefore = SuiteLog::text();
        const size_t messagesBefore = view.messages().size();

        runPhase(true, false, [&] {
            ASSERT_TRUE(waitConnected());
            Vorix_Test_ClearCalls();
            soft.card().set("removed", "1");
            // Returning without setting `ended` makes runPhase() end the session with 259, as a
            // host would. The card is out by then, and the session must have ignored it.
            if (!endsOnRemoval)
                return;  // the host ends this session
            ASSERT_TRUE(waitForCall("Vorix_Disconnect", 1)) << "the card's removal disconnects";
            ended = true;
        });

        const std::string logged = SuiteLog::text().substr(logBefore.size());
        const bool saidSo = logged.find("The smart card was removed: ending the session") != std::string::npos;
        EXPECT_EQ(saidSo, endsOnRemoval) << logged;
        // Counted since the calls were cleared after connecting: one disconnection when the card's
        // removal counts, none when it does not.
        EXPECT_EQ(calls("Vorix_Disconnect"), endsOnRemoval ? 1u : 0u);
        if (!endsOnRemoval) {
            EXPECT_EQ(card->asked, 0) << "the broker switched the watch off";
        }
        // Both the card and the flag must be reset in the shared data, or the next session would
        // inherit a watch on a card it did not sign in with.
        EXPECT_EQ(data.smartcard_token, nullptr) << "the card is let go with its session";
        EXPECT_FALSE(data.end_session_on_card_removal);
        if (endsOnRemoval) {
            EXPECT_EQ(view.messages().size(), messagesBefore) << "ending for the card shows no disconnection message";
        }
    }
}

}  // namespace

namespace {

// ------------------------------------------------------ several screens

class ThreeScreensTest : public OldSessionTest
{
};

// Three screens of 1920 x 1080 side by side, at x = 0, 1920 and 3840, in the text form in which
// the library records a layout.
const std::string kThreeScreens = "0,0,1920,1080,0;1920,0,1920,1080,0;3840,0,1920,1080,0;";

TEST_F(ThreeScreensTest, FullScreenSendsEveryScreenAndThePrimary)
{
    size_t shown = 0;
    runPhase(false, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] { shown = shownWindows().size(); });
        endSession(259);
    });
    EXPECT_EQ(3u, shown);
    // At the start just the primary screen is sent. All three follow when connecting and again
    // once connected.
    EXPECT_EQ((std::vector<std::string>{"1/0 0,0,1920,1080,0;", "3/0 " + kThreeScreens, "3/0 " + kThreeScreens}),
              topologies());
    EXPECT_NE(std::string::npos, SuiteLog::text().find("Setting topology for 3 displays."));
}

// The toggle's own window is among those the change replaces; afterwards
// the host is told of all three displays.
TEST_F(ThreeScreensTest, MultimonitorToggleReplacesTheWindowsAndSendsEveryDisplay)
{
    size_t before = 0, after = 0;
    runPhase(true, true, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] {
            const auto windows = shownWindows();
            before = windows.size();
            ASSERT_NE(nullptr, windows.at(0)->multimonitorAction());
            // Ticking the option is expected to take effect with the full screen action below,
            // which then opens a window on each screen.
            windows[0]->multimonitorAction()->setChecked(true);
            // Cleared right before the change, so that the three buffers waited for below belong
            // to the new windows and not to the one being replaced.
            Vorix_Test_ClearCalls();
            windows[0]->fullScreenAction()->trigger();
        });
        // The windows are looked up again, since the pointers from the first visit may refer to
        // windows that the change has destroyed.
        onGui([&] { after = shownWindows().size(); });
        ASSERT_TRUE(waitForCall("Vorix_Display_SetDisplayBufferInfo", 3));
        endSession(259);
    });
    EXPECT_EQ(1u, before);
    EXPECT_EQ(3u, after);
    const std::vector<std::string> sent = topologies();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ("3/0 " + kThreeScreens, sent.back());
    EXPECT_EQ(0, liveWindowCount());
}

class FiveScreensTest : public OldSessionTest
{
};

TEST_F(FiveScreensTest, AtMostFourDisplaysAreSent)
{
    runPhase(false, false, [&] {
        ASSERT_TRUE(waitConnected());
        endSession(259);
    });
    const std::vector<std::string> sent = topologies();
    ASSERT_EQ(3u, sent.size());
    // The screens are 1280 wide, so the four that are sent start at 0, 1280, 2560 and 3840; the
    // fifth, at 5120, is left out. Entry 1 is the layout sent when connecting.
    EXPECT_EQ("4/0 0,0,1280,1024,0;1280,0,1280,1024,0;2560,0,1280,1024,0;3840,0,1280,1024,0;", sent[1]);
}

// ------------------------------------------------------------ lifetime

TEST_F(OneScreenTest, RepeatedPhasesLeaveNoWindowCallbackOrBuffer)
{
    for (int phase = 0; phase < 3; ++phase) {
        // Phases 0 and 2 are windowed and phase 1 is full screen, so each kind follows the other
        // in one process.
        runPhase(phase % 2 == 0, false, [&] {
            ASSERT_TRUE(waitConnected());
            // The host keeps drawing into the windows' images meanwhile.
            ASSERT_TRUE(waitForCall("Vorix_Display_SetDisplayBufferInfo", 1));
            // Cause 258 brings up a warning, so the three phases must leave exactly three messages
            // in the view.
            endSession(258);
        });
        EXPECT_EQ(0, liveWindowCount()) << phase;
        sVORIX_TEST_CALL last{};
        for (const char* name : {"Vorix_Register_Connection_Callback", "Vorix_Register_Keyboard_State_Callback",
                                 "Vorix_Register_Topology_Change_Callback", "Vorix_Register_Cursor_Callback"}) {
            // The last registration of each callback is the one that counts: its first argument
            // must be 0, which takes the callback back.
            ASSERT_EQ(0, Vorix_Test_GetCall(name, Vorix_Test_CallCount(name) - 1, &last)) << name;
            EXPECT_EQ(0, last.args[0]) << name << " is taken back";
        }
        EXPECT_GE(calls("Vorix_Display_UseDirectRender"), 1u) << "the windows' buffers are taken back";
    }
    EXPECT_EQ(3u, view.messages().size());
    // The wrapper belongs to the fixture and is still held here, so ending a controller must not
    // shut the library down for the next phase.
    EXPECT_EQ(0u, calls("Vorix_Exit")) << "the run, not the controller, ends the library";
}

// The interceptor lives for the whole process and outlasts each phase's GUI,
// its listener: a second phase in the same process (repeated sessions, or
// another group of cases) must find no listener of the first one behind.
TEST_F(OneScreenTest, EachPhaseOfAProcessTakesItsOwnKeysAndLeavesNoListenerBehind)
{
    KeyboardInterceptor* interceptor = KeyboardInterceptor::getInstance();
    for (unsigned phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        // Keys 30 and 31 for the two phases: a key left over from the first phase could not pass
        // for the second one's.
        const unsigned key = 30 + phase;
        bool delivered = false;
        std::vector<std::string> sent;
        runPhase(true, false, [&] {
            ASSERT_TRUE(waitConnected());
            bool active = false;
            // Activation arrives through the event loop, so it is asked for again and again with
            // 10 ms between, up to 2000 times, which is at least 20 seconds before the test gives
            // up.
            for (int tries = 0; !active && tries < 2000; ++tries) {
                onGui([&] { active = qobject_cast<BackgroundWindow*>(QApplication::activeWindow()) != nullptr; });
                if (!active)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_TRUE(active) << "the session window never became active";
            Vorix_Test_ClearCalls();
            onGui([&] {
                // processEvent() returns true when a listener takes the key. If the press is
                // refused, the release is not tried, and `delivered` stays false.
                delivered = interceptor->processEvent(KeyboardInterceptor::KeyDown, key) &&
                            interceptor->processEvent(KeyboardInterceptor::KeyUp, key);
            });
            ASSERT_TRUE(waitForCall("Vorix_Keyboard_SendKey", 2));
            for (const sVORIX_TEST_CALL& record : callsOf("Vorix_Keyboard_SendKey"))
                sent.push_back(std::to_string(record.args[0]) + "/" + std::to_string(record.args[1]));
            endSession(258);
        });
        EXPECT_TRUE(delivered);
        EXPECT_EQ((std::vector<std::string>{std::to_string(key) + "/1", std::to_string(key) + "/0"}), sent);
        // With the controller gone nobody may take the key. A true result here would mean that a
        // listener of the finished phase is still registered.
        EXPECT_FALSE(interceptor->processEvent(KeyboardInterceptor::KeyDown, 57))
            << "the phase is over: its GUI takes no key any more";
    }
}

TEST_F(OneScreenTest, DirectRenderingCommandDropsTheImages)
{
    std::vector<bool> imagesAfter;
    runPhase(false, false, [&] {
        ASSERT_TRUE(waitConnected());
        // Waits until the window has given the library an image, so that there is one for the
        // command to drop.
        ASSERT_TRUE(waitForCall("Vorix_Display_SetDisplayBufferInfo", 1));
        testing::internal::CaptureStdout();
        // The command is handled on the player thread while the GUI thread runs the session. Once
        // connected it is carried out, and its output says so.
        EXPECT_TRUE(InSessionController::s_handle_client_command(ClientCmd::CMD_DIRECT_RENDER, controller.get()));
        EXPECT_EQ("Received command 1\nCommand processed CMD_DIRECT_RENDER direct render is now 1\n",
                  testing::internal::GetCapturedStdout());
        onGui([&] {
            for (BackgroundWindow* window : shownWindows())
                imagesAfter.push_back(window->image() != nullptr);
        });
        endSession(259);
    });
    // One full-screen window is expected, and it must have no image any more; an empty list would
    // mean that no window was found.
    EXPECT_EQ(std::vector<bool>{false}, imagesAfter);
    EXPECT_GE(calls("Vorix_Display_UseDirectRender"), 1u);
}

}  // namespace

namespace {

// The record is kept without its data pointer, because the bytes are copied along with the shape.
// The test sets the pointer on its own copy of the record just before use.
struct Shape
{
    sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA record{};
    std::vector<uint8_t> bytes;
};

// The length is a parameter of its own, so that a shape can claim fewer bytes than its pixels
// need: 48 x 48 takes 48 * 48 * 4 = 9216, and one row of the test passes 100.
Shape alphaShape(int side, uint32_t length)
{
    Shape shape;
    shape.bytes.assign(length, 0xFF);
    shape.record.type = HALV_VORIX_CLIENT_CURSOR_TYPE_ALPHA;
    shape.record.width = uint8_t(side);
    shape.record.height = uint8_t(side);
    shape.record.length = length;
    return shape;
}

Shape monoShape(int side)
{
    // Rows of one bit per pixel are padded to 32 bits: a side of 32 gives 4 bytes and a side of 48
    // gives 8. Two masks of `side` rows make 256 bytes for 32 x 32 and 768 for 48 x 48.
    const uint32_t rowBytes = uint32_t((side + 31) / 32 * 4);
    Shape shape;
    shape.bytes.assign(2 * rowBytes * uint32_t(side), 0x0F);
    shape.record.type = HALV_VORIX_CLIENT_CURSOR_TYPE_MASKED;
    shape.record.width = uint8_t(side);
    shape.record.height = uint8_t(side);
    shape.record.mask_depth = 1;
    shape.record.colour_depth = 1;
    shape.record.length = uint32_t(shape.bytes.size());
    return shape;
}

// What a window holds as the host's cursor: "pixmap WxH" or "bitmap WxH".
std::string cursorKind(const QCursor& cursor)
{
    // The pixmap is looked at first, so a cursor with both would be reported as a pixmap; in these
    // tests colour shapes give a pixmap and monochrome ones a bitmap.
    if (!cursor.pixmap().isNull())
        return "pixmap " + std::to_string(cursor.pixmap().width()) + "x" + std::to_string(cursor.pixmap().height());
    if (!cursor.bitmap().isNull())
        return "bitmap " + std::to_string(cursor.bitmap().width()) + "x" + std::to_string(cursor.bitmap().height());
    return "other";
}

TEST_F(OneScreenTest, RejectedCursorShapesLeaveTheCursorAsItWas)
{
    struct Row
    {
        const char* name;
        std::vector<Shape> shapes;
        std::string held;
    };
    // Each row sends a good shape of one kind and then a shape of the other kind. What is held
    // afterwards tells whether the second was shown or refused: a refused 48 x 48 monochrome shape
    // leaves "pixmap 48x48".
    const Row rows[] = {
        {"monochrome 48 x 48 is too large", {alphaShape(48, 48 * 48 * 4), monoShape(48)}, "pixmap 48x48"},
        {"monochrome 32 x 32 is shown", {alphaShape(48, 48 * 48 * 4), monoShape(32)}, "bitmap 32x32"},
        {"colour shape shorter than its pixels", {monoShape(32), alphaShape(48, 100)}, "bitmap 32x32"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> held;
        // Runs on the library's thread after the shapes' reports; the windows
        // have been taken out of the session but keep their cursor.
        view.whileShowing = [&] {
            onGui([&] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* window = qobject_cast<BackgroundWindow*>(widget))
                        held.push_back(cursorKind(window->hostCursor()));
            });
        };
        runPhase(true, false, [&] {
            ASSERT_TRUE(waitConnected());
            for (const Shape& shape : row.shapes) {
                sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA record = shape.record;
                record.data = shape.bytes.data();
                ASSERT_EQ(0, Vorix_Test_ScriptCursorShape(&record));
            }
            // Cause 258 brings up a message, where 259 would end the phase without one.
            endSession(258);
        });
        // The function captures this pass's `held` by reference, so it is taken out before that
        // vector goes.
        view.whileShowing = nullptr;
        EXPECT_EQ(std::vector<std::string>{row.held}, held) << row.name;
    }
}

}  // namespace

namespace {

TEST_F(OneScreenTest, AHostDisplaySmallerThanTheWindowMakesItBlack)
{
    // No frames from the host during the test: only the client writes.
    sVORIX_TEST_TIMINGS timings{};
    ASSERT_EQ(0, Vorix_Test_GetTimings(&timings));
    // 600000 ms is ten minutes between frames, which is far longer than the test runs.
    timings.frame_interval_ms = 600000;
    ASSERT_EQ(0, Vorix_Test_SetTimings(&timings));
    std::vector<std::string> corners;
    // Runs on the library's thread after the layout report.
    view.whileShowing = [&] {
        onGui([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* window = qobject_cast<BackgroundWindow*>(widget); window && window->image())
                    corners.push_back(QColor(window->image()->pixel(2500, 1400)).name().toStdString());
        });
    };
    runPhase(false, false, [&] {
        ASSERT_TRUE(waitConnected());
        // White first, so that black at the corner can come from nothing but the handling of the
        // smaller layout. The pixel read, 2500,1400, lies inside the window's 2560 x 1440 image
        // and outside the host's 1280 x 720.
        onGui([&] { shownWindows().at(0)->fill(Qt::white); });
        const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY small{0, 0, 1280, 720, 0};
        ASSERT_EQ(0, Vorix_Test_ScriptTopology(1, &small));
        endSession(258);
    });
    view.whileShowing = nullptr;
    EXPECT_EQ(std::vector<std::string>{"#000000"}, corners);
}

// Host layout reports and mouse positions on other threads while the GUI
// thread changes the number of displays: the display list, the layout and
// the flags stay consistent (run under ThreadSanitizer as well).
TEST_F(ThreeScreensTest, HostLayoutsWhileTheDisplaysChange)
{
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        std::thread host([&] {
            // One layout with three displays and one with a single display; the zero entries of
            // the second just fill the array and are not passed on, as its count is 1.
            const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY layouts[2][3] = {
                {{0, 0, 1920, 1080, 0}, {1920, 0, 1920, 1080, 0}, {3840, 0, 1920, 1080, 0}},
                {{0, 0, 800, 600, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}};
            for (int i = 0; i < 200; ++i)
                Vorix_Test_ScriptTopology(i % 2 == 0 ? 3 : 1, layouts[i % 2]);
        });
        for (int round = 0; round < 40; ++round)
            onGui([&, round] {
                // Even rounds switch to three displays and odd rounds back to one, while the other
                // thread keeps reporting layouts that may or may not agree with that number.
                controller->handle_change_num_displays(round % 2 == 0 ? 3 : 1, round % 2 == 0);
                controller->handle_mouse_event(100 * round, 10, 0, 0);
            });
        // The reports must have stopped before the session is ended.
        host.join();
        endSession(259);
    });
    EXPECT_EQ(0, liveWindowCount());
    // One position is sent per round, so all 40 must get through, whatever layout was in force at
    // that moment.
    EXPECT_EQ(40u, calls("Vorix_Mouse_Send_Absolute"));
}

}  // namespace

namespace {

// The stand-in host's colour bars, left to right, over its top two thirds.
const std::vector<std::string> kHostBars{"#c0c0c0", "#c0c000", "#00c0c0", "#00c000",
                                         "#c000c0", "#c00000", "#0000c0", "#101010"};

// The colour in the middle of each bar, just above the grey ramp.
std::vector<std::string> barColours(const QImage* image)
{
    std::vector<std::string> colours;
    if (!image || image->isNull())
        return colours;
    // The row lies 39 % of the height above the bottom edge, still inside the bars' two thirds:
    // for a height of 480 it is 480 - 187 = 293, and the bars end at 320.
    const int row = image->height() - int(image->height() * 0.39);
    for (int k = 0; k < 8; ++k)
        colours.push_back(QColor(image->pixel((2 * k + 1) * image->width() / 16, row)).name().toStdString());
    return colours;
}

// A hardware host answers every layout with its own, larger one; the
// library still fills each window's image only to the size the client set,
// so under the address checker no frame lands past the image.
TEST_F(OneScreenTest, AHardwareHostsLargerLayoutIsNotWrittenPastTheImage)
{
    // The host's own layout of 4096 x 3072 is far larger than the 640 x 480 window used below, so
    // frames written at the host's size would run past the image.
    ASSERT_EQ(0, Vorix_Test_SetHardwareHost(1, 4096, 3072));
    QSize client;
    QSize image;
    std::vector<std::string> bars;
    runPhase(true, false, [&] {
        ASSERT_TRUE(waitConnected());
        onGui([&] { shownWindows().at(0)->resize(640, 480); });
        ASSERT_TRUE(waitForCall("Vorix_Display_SetDisplayBufferInfo", 3));
        // The host's frames land in the image of the window's size: its
        // colour bars, drawn to that size, show across the whole width.
        halv_test::poll_patiently(
            [&] {
                // All three values are read in one turn of the GUI thread, so they describe the
                // same image. Frames arrive in their own time, so the visit is repeated until the
                // bars show.
                onGui([&] {
                    BackgroundWindow* window = shownWindows().at(0);
                    client = window->client_rect().size();
                    image = window->image() ? window->image()->size() : QSize();
                    bars = barColours(window->image());
                });
                return bars == kHostBars;
            },
            "the host's bars in the window's image", std::chrono::milliseconds(1));
        endSession(259);
    });
    // The image must have the size of the client area and not that of the host's layout.
    EXPECT_EQ(client, image);
    EXPECT_EQ(kHostBars, bars) << "the host's bars never showed in the window's image";
    EXPECT_EQ(0, liveWindowCount());
}

}  // namespace
