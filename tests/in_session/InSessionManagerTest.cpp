// The stand-in host names a member "emit"; it must come before Qt's macro.
#include "tests/in_session/InSessionTestSupport.h"

#include "client/branding/CustomBrandingFactory.h"
#include "in_session/controller/DisconnectMessages.h"
#include "in_session/controller/InSessionManager.h"
#include "in_session/controller/TopologyThrottle.h"
#include "in_session/controller/VorixWrapper.h"
#include "in_session/model/IDisplay.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/TestServerNotice.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSettings>

#include <future>
#include <thread>
#include "tests/fixtures/patience.h"

using namespace in_session_test;

namespace {

// Release lines in the order the tests expect them, after a connection or a focus change and again
// before BYE. The order matters: several tests wait for the last entry, "KEY 348 0", as the sign
// that the whole group has arrived.
const std::vector<std::string> kEightKeyUps = {"KEY 56 0",  "KEY 29 0",  "KEY 42 0", "KEY 347 0",
                                               "KEY 312 0", "KEY 285 0", "KEY 54 0", "KEY 348 0"};

// The test's own thread serves as the GUI thread: runSession() blocks it in the manager's session
// while a second thread plays the script. Scripts therefore reach the manager through
// onGuiThread(), drive the host through the Vorix_Test_ calls or `host`, and wait for a visible
// effect before they go on. Checks on the final state come after runSession() has returned.
class ManagerTest : public LibraryTest
{
protected:
    static void SetUpTestSuite()
    {
        SuiteLog::open("in_session_manager_test");
        // QGuiApplication keeps referring to argc and argv for as long as it lives, so these must
        // be static and not locals of this call. The instance check lets the suites derived from
        // this fixture share one application, as a process may have only one.
        static int argc = 1;
        static char name[] = "in_session_manager_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() { SuiteLog::close(); }

    void SetUp() override
    {
        LibraryTest::SetUp();
        // Keeps the pause before a restart short. A test that needs another value must write it
        // again before makeManager().
        setReconnectTimeout(100);
        data.view = &view;
        // The scripts rely on this size: waitForRequestedLayout() recognises the layout by its
        // width of 800, and the mouse test scales by 799 and 599, the last pixel in each
        // direction.
        parts.gui->desired = layout({display(0, 0, 800, 600)});
        wrapper = std::make_shared<VorixWrapper>(view.sessionEvents());
        targetRecord = target();
    }
    void TearDown() override
    {
        // The manager goes first because it works with the wrapper, and both go before the base
        // fixture is torn down. Resetting an empty pointer does nothing, so tests that made no
        // manager, or have already released it, need no special case.
        manager.reset();
        wrapper.reset();
        LibraryTest::TearDown();
    }

    // The value goes to the stored settings, not to the fixture, so it outlasts the test that
    // wrote it. SetUp() writes it anew for each test.
    static void setReconnectTimeout(int ms)
    {
        QSettings settings("Halvane", "Halvane Vorix Client");
        settings.setValue("reconnect_timeout_ms", ms);
        settings.sync();
    }

    // Anything that shapes the manager, such as `timing` or the reconnect timeout, has to be set
    // before this call. With `dialogs` false, causes that otherwise bring up a message end the
    // phase silently.
    void makeManager(bool dialogs = true)
    {
        manager = std::make_unique<InSessionManager>(wrapper, data, true, 1, "alice :: Pool", dialogs, false,
                                                     branding, settings, parts, timing);
        manager->initialize("", false);
    }

    // Runs the session on this (the GUI) thread while `script` plays the
    // host and the user on another; returns when the phase has ended.
    void runSession(std::function<void()> script)
    {
        // A failed ASSERT returns only from the function or lambda it stands in. One in the script
        // ends the script early, while one inside a helper such as settle() lets the script carry
        // on with its next step. HasFailure() sees both kinds, and failed EXPECTs too. The exit is
        // queued rather than blocking, so this thread can finish and be joined.
        std::thread player([this, script = std::move(script)] {
            script();
            // A failed step must not leave the session running forever.
            if (::testing::Test::HasFailure())
                QMetaObject::invokeMethod(manager.get(), [this] { manager->exitGUI(); }, Qt::QueuedConnection);
        });
        // The join must come after this call. The script's blocking calls need the GUI thread's
        // event loop, which runs in here, so joining first would leave both threads waiting for
        // each other.
        manager->runSession(&targetRecord, &noAlternates, &noTicket, std::nullopt, false, true, true);
        player.join();
    }

    // Runs `action` on the GUI thread, as the GUI or the event source would
    // call the manager, and waits until it has run.
    void onGuiThread(std::function<void()> action)
    {
        // Call this only from the player thread while the session runs. From the GUI thread itself
        // a blocking queued call would deadlock, and without a running event loop it would not
        // return.
        QMetaObject::invokeMethod(manager.get(), std::move(action), Qt::BlockingQueuedConnection);
    }

    // Waits until the manager has handled the connection: it asks the host
    // for the GUI's layout then.
    void waitUntilConnected(uint32_t connection = 1)
    {
        // The number counts layout requests, so it equals the connection's number only as long as
        // nothing else has asked for a layout. A script that sends layouts through
        // desiredTopologyChanged() adds to the same count.
        ASSERT_TRUE(waitForCall("Vorix_Display_RequestTopology", connection));
        // The empty action gets its turn after the events queued before it, so what the GUI thread
        // still had to do for the connection is done when this returns.
        onGuiThread([] {});
    }

    // A later report on the library's ordered path, then a turn of the GUI
    // thread: everything reported before has been handled. The connection
    // itself reported the cursor visible once.
    void settle()
    {
        // The first settle() of a test waits for 2 calls, the connection's and its own, the second
        // for 3, and so on. A script that reported the cursor's visibility by other means would
        // upset this count and let settle() return too early.
        const int expected = 1 + ++visibilityScripted;
        ASSERT_EQ(0, Vorix_Test_ScriptCursorVisibility(1));
        ASSERT_TRUE(parts.gui->waitFor([&] { return parts.gui->cursorVisibilityCalls >= expected; }));
        onGuiThread([] {});
    }

    void dropFromHost(int cause)
    {
        // This wait covers the first connection only. After a restart the script must wait for the
        // second one itself before dropping it. The last open connection is the one dropped.
        ASSERT_TRUE(host->wait_for_accepted(1));
        const std::vector<uint32_t> open = host->open_connections();
        ASSERT_FALSE(open.empty());
        ASSERT_TRUE(host->drop(open.back(), cause));
    }

    // Covers the whole test, the resync at connection included. Scripts therefore note the size
    // first and compare only what was added after it.
    std::vector<std::string> keyLines() const { return hostLines("KEY "); }

    // Waits until the GUI holds the buffer of the layout the GUI asked for
    // (the first report is the local layout's).
    void waitForRequestedLayout()
    {
        // The check for an empty list has to come first, as there may be no display yet when the
        // condition is first tried.
        ASSERT_TRUE(parts.gui->waitFor(
            [&] { return !parts.gui->displays.empty() && parts.gui->displays[0]->width() == 800; }));
    }

    RecordingView view;
    PervasiveSessionData data;
    SettingsManager settings;
    CustomBrandingFactory branding;
    TestParts parts;
    InSessionTiming timing;
    std::shared_ptr<VorixWrapper> wrapper;
    std::unique_ptr<InSessionManager> manager;
    sHALV_VORIX_CLIENT_TARGET targetRecord{};
    // Counts only the reports made by settle(). Each test gets a fresh fixture, so it starts at
    // zero.
    int visibilityScripted = 0;
};

// ------------------------------------------------------------ the causes

struct CauseCase
{
    int cause;
    bool dialogs;
    const char* kind;  // null: no message
};

// GoogleTest finds this by its name and argument type and uses it to print a parameter, for
// example "258 without dialogs", where it would otherwise dump the bytes of the struct.
void PrintTo(const CauseCase& c, std::ostream* out)
{
    *out << c.cause << (c.dialogs ? "" : " without dialogs");
}

class CauseTest : public ManagerTest, public ::testing::WithParamInterface<CauseCase>
{
};

// Each row runs one whole session: connect, have the host drop the connection with the row's
// cause, then look at what the phase left behind. The script closes nothing itself, so
// runSession() returns only if the cause ends the phase.
TEST_P(CauseTest, TheHostsCauseEndsThePhaseWithItsMessage)
{
    const CauseCase& c = GetParam();
    makeManager(c.dialogs);
    runSession([&] {
        waitUntilConnected();
        dropFromHost(c.cause);
    });
    EXPECT_EQ(c.cause, manager->getDisconnectCause());
    const std::vector<ShownMessage> shown = view.messages();
    if (!c.kind) {
        // The streamed text is evaluated only when the expectation fails, that is when there is a
        // message, so front() is not reached on an empty list.
        EXPECT_TRUE(shown.empty()) << shown.front().text;
    } else {
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(c.kind, shown[0].kind);
        // A row with a kind needs an entry in the message table, since the result is dereferenced
        // here. The text is compared with the table itself; the literal wording is checked in
        // DisconnectMessagesTest.
        EXPECT_EQ(disconnect_message(c.cause)->text, shown[0].text);
        EXPECT_EQ("InSessionController", shown[0].context);
    }
    // Holds for every row, so a cause without a message, such as 4242, must not be reported as an
    // internal error either.
    EXPECT_TRUE(internalErrors->functions().empty());
    std::lock_guard<std::mutex> lock(parts.gui->lock);
    EXPECT_EQ(3, parts.gui->performance.back());
}

// With dialogs on, 259, 1030 and 4242 are expected to stay silent. The last two rows repeat 258
// and 1024, which do show a message further up, with dialogs off. Cause 1536 has no row because it
// restarts the session instead of ending the phase.
INSTANTIATE_TEST_SUITE_P(
    Table, CauseTest,
    ::testing::Values(CauseCase{-500, true, "error"}, CauseCase{256, true, "error"}, CauseCase{0, true, "warning"},
                      CauseCase{257, true, "warning"}, CauseCase{258, true, "warning"},
                      CauseCase{259, true, nullptr}, CauseCase{260, true, "warning"},
                      CauseCase{261, true, "warning"}, CauseCase{513, true, "error"},
                      CauseCase{770, true, "warning"}, CauseCase{1024, true, "error"},
                      CauseCase{1025, true, "error"}, CauseCase{1026, true, "error"},
                      CauseCase{1027, true, "error"}, CauseCase{1028, true, "error"},
                      CauseCase{1029, true, "error"}, CauseCase{1030, true, nullptr},
                      CauseCase{1031, true, "error"}, CauseCase{4242, true, nullptr},
                      CauseCase{258, false, nullptr}, CauseCase{1024, false, nullptr}));

// Compares against literals, because CauseTest takes its expected text from the same function and
// would not notice a changed wording.
TEST(DisconnectMessagesTest, TheTextsAreTheProductsOwn)
{
    EXPECT_EQ("You have been disconnected due to a configuration error (0x201). Please contact your IT "
              "administrator for assistance.",
              disconnect_message(513)->text);
    EXPECT_EQ("You have been disconnected because your session timed out. Click OK to continue.",
              disconnect_message(258)->text);
    EXPECT_EQ("This desktop has no sources available or it has timed out.  Please try connecting to this desktop "
              "again later.",
              disconnect_message(0)->text);
    // An empty result means there is nothing to show: 1536 leads to a restart and 259 ends the
    // phase silently.
    EXPECT_FALSE(disconnect_message(1536));
    EXPECT_FALSE(disconnect_message(259));
}

// ---------------------------------------------------------- the session

TEST_F(ManagerTest, Cause1536RestartsTheSameTargetAfterTheReconnectTimeout)
{
    makeManager();
    runSession([&] {
        waitUntilConnected();
        dropFromHost(eHALV_DISCONNECT_CAUSE_RECONNECT);
        // Nobody asks for this second connection, so it can only come from the manager's restart.
        // The drop with 258 then ends the phase, and its message being the only one shows that the
        // restart itself was silent.
        ASSERT_TRUE(host->wait_for_accepted(2));
        waitUntilConnected(2);
        dropFromHost(258);
    });
    EXPECT_EQ(2u, hostLines("HELLO session-7").size());
    EXPECT_EQ(2u, calls("Vorix_Connect"));
    // Both connects must pass the same text, so the restart reuses the target given to
    // runSession().
    EXPECT_STREQ(call("Vorix_Connect", 0).text, call("Vorix_Connect", 1).text);
    EXPECT_GE(calls("Vorix_Disconnect"), 1u);
    const std::vector<ShownMessage> shown = view.messages();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(disconnect_message(258)->text, shown[0].text);
    EXPECT_EQ(258, manager->getDisconnectCause());
}

TEST_F(ManagerTest, ReconnectingStatesShowTheOverlayOnceAndStateOneClosesItWithoutRedoingTheConnectedSteps)
{
    TestViewServer::set_active(true);
    makeManager();
    size_t keysAfterConnect = 0;
    runSession([&] {
        waitUntilConnected();
        // The resync's last line must be in before the lines are counted. One that came late would
        // be mistaken for a key sent because of the reconnecting states.
        ASSERT_TRUE(host->wait_for_line("KEY 348 0"));
        keysAfterConnect = keyLines().size();
        // Three reports with a change between the two states, yet the overlay may be shown only
        // once.
        for (int state : {3, 2, 3})
            ASSERT_EQ(0, Vorix_Test_ReportRawConnectionState(state, eHALV_DISCONNECT_CAUSE_NETWORK_LOST));
        settle();
        EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_RECONNECTING, TestViewServer::ResponseStatus::Inspect()->page());
        ASSERT_EQ(0, Vorix_Test_ReportRawConnectionState(1, 0));
        settle();
        EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_ACTIVE, TestViewServer::ResponseStatus::Inspect()->page());
        onGuiThread([&] { manager->closeSession(); });
    });
    // The test view's state is shared beyond this test, so it is switched off and its response
    // cleared before the checks, where a failed ASSERT could return early.
    TestViewServer::set_active(false);
    TestViewServer::ResponseStatus::Clear();
    // BYE follows the closing key-ups, so once it is here all eight can be counted.
    ASSERT_TRUE(host->wait_for_line("BYE"));
    std::lock_guard<std::mutex> lock(parts.gui->lock);
    EXPECT_EQ(1, parts.gui->reconnectingShown);
    EXPECT_EQ(1u, view.status.texts().size());
    EXPECT_EQ(1u, calls("Vorix_Display_RequestTopology"));
    // The eight key-ups of the closing disconnect, but no new resync.
    EXPECT_EQ(keysAfterConnect + 8, keyLines().size());
}

TEST_F(ManagerTest, TheConnectedStatusIsSetOnTheGuiThreadInItsContext)
{
    makeManager();
    runSession([&] {
        waitUntilConnected();
        onGuiThread([&] { manager->closeSession(); });
    });
    const auto texts = view.status.texts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("Connected to remote desktop.  Logging in...", texts[0].first);
    EXPECT_EQ("InSessionController", texts[0].second);
    // runSession() was called on this thread, which makes it the GUI thread.
    EXPECT_EQ(std::this_thread::get_id(), view.status.thread());
    EXPECT_EQ(1, view.inSessionViewsMade);
    // The in-session view is held until the manager goes, so its release can be checked only after
    // this. TearDown() then finds the pointer already empty.
    manager.reset();
    EXPECT_EQ(1, view.inSessionViewsReleased);
}

TEST_F(ManagerTest, TheTopologyThrottleSendsTheFirstAtOnceAndOnlyTheLatestAfterThePause)
{
    std::vector<unsigned> sent;
    // With an hour's pause no timer fires during the test, and the timeout is called by hand
    // instead. The layouts are told apart by their number of displays.
    TopologyThrottle throttle(std::chrono::hours(1), [&](const Topology& t) { sent.push_back(t.numDisplays()); });
    const Topology one = layout({display(0, 0, 10, 10)});
    const Topology two = layout({display(0, 0, 10, 10), display(10, 0, 10, 10)});
    const Topology three = layout({display(0, 0, 10, 10), display(10, 0, 10, 10), display(20, 0, 10, 10)});
    throttle.offer(one);
    throttle.offer(two);
    throttle.offer(three);
    EXPECT_EQ((std::vector<unsigned>{1}), sent);
    // `one` went out at once and started the pause; `two` was held and then replaced by `three`,
    // so this sends 3 and 2 is dropped. Sending starts a new pause, which the next timeout ends,
    // and so the last offer goes out at once.
    throttle.onSendTopologyTimeout();
    EXPECT_EQ((std::vector<unsigned>{1, 3}), sent);
    // Nothing pending: the pause ends without a request.
    throttle.onSendTopologyTimeout();
    throttle.offer(two);
    EXPECT_EQ((std::vector<unsigned>{1, 3, 2}), sent);
}

TEST_F(ManagerTest, DesiredLayoutsReachTheHostThroughTheThrottle)
{
    // The pause never ends within the test: only the first layout goes.
    timing.topologyPause = std::chrono::hours(1);
    makeManager();
    runSession([&] {
        waitUntilConnected();
        onGuiThread([&] {
            manager->desiredTopologyChanged(layout({display(0, 0, 640, 480), display(640, 0, 640, 480)}));
            manager->desiredTopologyChanged(layout({display(0, 0, 1024, 768)}));
        });
        onGuiThread([&] { manager->closeSession(); });
    });
    // The first request is the connection's own and does not hold back the first desired layout,
    // which is the second. The 1024 by 768 layout is still waiting when the session closes.
    ASSERT_EQ(2u, calls("Vorix_Display_RequestTopology"));
    EXPECT_STREQ("0,0,640,480,0;640,0,640,480,0;", call("Vorix_Display_RequestTopology", 1).text);
}

// Keys whose press the host never had: Enter of the client's own
// Ctrl+Alt+Enter, and the Return that chose a menu item (or the Escape that
// closed one), pressed while the menu had the keyboard and released once the
// capture had taken it back. The host sees neither half of them; the keys
// around them reach it whole. A typed B ends each row: once its release is
// there, everything before it is.
TEST_F(ManagerTest, TheHostSeesNoHalfOfAKeyWhosePressWasNotItsOwn)
{
    struct Row
    {
        const char* name;
        // Key code and whether it is down, in the order the capture reports them.
        std::vector<std::pair<int, bool>> keys;
        // The lines the host should get for this row, without those of the typed B.
        std::vector<std::string> host;
    };
    // In the first three rows the modifiers reach the host whole and only Enter is missing,
    // whether it is released before or after them. The last row drops the release of 1, whose
    // press was never seen, but must pass the full press and release of 28, although the row
    // before it dropped a lone release of the same key.
    const Row rows[] = {
        {"Ctrl+Alt+Enter",
         {{29, true}, {56, true}, {28, true}, {28, false}, {56, false}, {29, false}},
         {"KEY 29 1", "KEY 56 1", "KEY 56 0", "KEY 29 0"}},
        {"Ctrl+Alt+keypad Enter, Enter released after the modifiers",
         {{285, true}, {312, true}, {284, true}, {312, false}, {285, false}, {284, false}},
         {"KEY 285 1", "KEY 312 1", "KEY 312 0", "KEY 285 0"}},
        {"Ctrl+Alt+Enter held: the capture repeats the press of Enter",
         {{29, true}, {56, true}, {28, true}, {28, true}, {28, true}, {28, true}, {28, false}, {56, false}, {29, false}},
         {"KEY 29 1", "KEY 56 1", "KEY 56 0", "KEY 29 0"}},
        {"Return that chose a menu item", {{28, false}}, {}},
        {"Escape that closed a menu, then Return typed",
         {{1, false}, {28, true}, {28, false}},
         {"KEY 28 1", "KEY 28 0"}},
    };
    makeManager();
    std::vector<std::vector<std::string>> seen;
    runSession([&] {
        waitUntilConnected();
        ASSERT_TRUE(host->wait_for_line("KEY 348 0"));
        uint32_t markers = 0;
        for (const Row& row : rows) {
            const size_t before = keyLines().size();
            onGuiThread([&] {
                for (const auto& [code, down] : row.keys)
                    manager->keyboardEvent(code, down);
                manager->keyboardEvent(48, true);
                manager->keyboardEvent(48, false);
            });
            // The marker is the same key in each row, so the wait is for its nth release: the
            // first row waits for one, the second for two.
            ASSERT_TRUE(host->wait_for_line("KEY 48 0", ++markers)) << row.name;
            const std::vector<std::string> keys = keyLines();
            // Skips the lines from before this row and cuts off the last two, the press and
            // release of the marker.
            seen.emplace_back(keys.begin() + long(before), keys.end() - 2);
        }
        onGuiThread([&] { manager->closeSession(); });
    });
    // A script that failed part way leaves fewer entries, and the names below would then be
    // matched with incomplete results.
    ASSERT_EQ(std::size(rows), seen.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(rows[i].host, seen[i]) << rows[i].name;
    std::lock_guard<std::mutex> lock(parts.gui->lock);
    // One entry for each of the first three rows: on, off, on. The third row presses Enter four
    // times without a release and still adds a single toggle.
    EXPECT_EQ((std::vector<bool>{true, false, true}), parts.gui->fullScreens)
        << "each Ctrl+Alt+Enter toggles full screen once, however long it is held";
}

TEST_F(ManagerTest, CtrlAltF12ReleasesTheEightModifiersAndDisconnects)
{
    makeManager();
    // The script never closes the session, so runSession() returns only if the key combination
    // ends it.
    runSession([&] {
        waitUntilConnected();
        onGuiThread([&] {
            manager->keyboardEvent(29, true);
            manager->keyboardEvent(56, true);
            // Held: the capture repeats its press.
            for (int press = 0; press < 3; ++press)
                manager->keyboardEvent(88, true);
        });
    });
    EXPECT_EQ(1u, calls("Vorix_Disconnect")) << "one press of Ctrl+Alt+F12, one disconnect";
    ASSERT_TRUE(host->wait_for_line("BYE"));
    // Takes all lines and not just the keys, so that the order of the key-ups and BYE can be
    // checked.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        for (const auto& line : host->lines())
            all.push_back(line.text);
        return all;
    }();
    // The iterators below reach nine lines back from the end: eight key-ups and BYE.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 9, lines.end() - 1), kEightKeyUps);
    EXPECT_EQ("BYE", lines.back());
    // The key that triggers the disconnect is kept from the host.
    EXPECT_EQ(0, std::count(lines.begin(), lines.end(), "KEY 88 1"));
    EXPECT_EQ(int(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST), manager->getDisconnectCause());
    EXPECT_TRUE(view.messages().empty());
}

// The card's watch reports from a thread of its own; the session ends as the
// user's own disconnection does, without a message.
TEST_F(ManagerTest, TakingOutTheSmartCardDisconnectsTheSession)
{
    makeManager();
    // The log is shared by the whole suite, so only the part written after this point is searched.
    const std::string logBefore = SuiteLog::text();
    runSession([&] {
        waitUntilConnected();
        // Called straight from the player thread, not through onGuiThread(), because the manager
        // has to cope with a caller on another thread.
        manager->smartcardRemoved();
        ASSERT_TRUE(waitForCall("Vorix_Disconnect", 1)) << "the card's removal disconnects";
    });
    EXPECT_EQ(1u, calls("Vorix_Disconnect"));
    ASSERT_TRUE(host->wait_for_line("BYE"));
    EXPECT_EQ(int(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST), manager->getDisconnectCause());
    EXPECT_TRUE(view.messages().empty());
    EXPECT_NE(SuiteLog::text().substr(logBefore.size()).find("The smart card was removed: ending the session"),
              std::string::npos);
}

TEST_F(ManagerTest, CapsLockPressedElsewhereIsSentWhenTheFocusComesBack)
{
    makeManager();
    runSession([&] {
        waitUntilConnected();
        // The resync of the connection has reached the host.
        ASSERT_TRUE(host->wait_for_line("KEY 348 0"));
        const size_t before = keyLines().size();
        // Changes the local lock state without any key event, as a press in another window would.
        // The manager can learn of it only when it compares the states on the focus change.
        parts.keyboard->localLocks = KeyboardStateBase::Caps;
        {
            std::lock_guard<std::mutex> lock(parts.gui->lock);
            parts.gui->keyboardTarget = true;
        }
        onGuiThread([&] { manager->keyInterceptorTargetChanged(); });
        // The second occurrence, as the first belongs to the resync of the connection.
        ASSERT_TRUE(host->wait_for_line("KEY 348 0", 2));
        const std::vector<std::string> keys = keyLines();
        // The differing lock is corrected by a full press and release of its key, and the eight
        // key-ups follow.
        std::vector<std::string> expected = {"KEY 58 1", "KEY 58 0"};
        expected.insert(expected.end(), kEightKeyUps.begin(), kEightKeyUps.end());
        EXPECT_EQ(expected, std::vector<std::string>(keys.begin() + long(before), keys.end()));
        onGuiThread([&] { manager->closeSession(); });
    });
    EXPECT_TRUE(parts.keyboard->interceptActive);
}

TEST_F(ManagerTest, TheMiddleButtonSendsRelativeDeltasFromTheLastAbsolutePosition)
{
    makeManager();
    manager->sendRelativeMouseOnMMB();
    // Maps a pixel to the 0 to 65535 scale, rounding to the nearest value by adding half the span.
    // The span is the last pixel, not the width, so pixel 799 gives exactly 65535. For 100 it is
    // (6553500 + 399) / 799 = 8202.
    const auto scaled = [](int pixel, int span) { return int((int64_t(pixel) * 65535 + span / 2) / span); };
    runSession([&] {
        waitUntilConnected();
        // Positions are scaled over the current layout, so the 800 by 600 one must be in place
        // before the first event.
        waitForRequestedLayout();
        onGuiThread([&] {
            manager->mouseEvent(0, 100, 100, 0, 0);
            manager->mouseEvent(0, 110, 105, 0, 2);
            manager->mouseEvent(0, 130, 105, 0, 2);
        });
        // A delta is the difference of two scaled positions, not a scaled difference: 10663 - 9022
        // = 1641, whereas scaling the 20 pixels directly gives 1640. Taking differences keeps
        // rounding errors from adding up over a long drag.
        ASSERT_TRUE(host->wait_for_line("MOUSEREL " + std::to_string(scaled(130, 799) - scaled(110, 799)) + " 0 0 2"));
        onGuiThread([&] { manager->closeSession(); });
    });
    const std::vector<std::string> absolute = hostLines("MOUSE ");
    // Only the move without the button goes out as an absolute position. It is also the base of
    // the first delta, which is 820 and 547.
    ASSERT_EQ(1u, absolute.size());
    EXPECT_EQ("MOUSE " + std::to_string(scaled(100, 799)) + " " + std::to_string(scaled(100, 599)) + " 0 0",
              absolute[0]);
    const std::vector<std::string> relative = hostLines("MOUSEREL ");
    ASSERT_EQ(2u, relative.size());
    EXPECT_EQ("MOUSEREL " + std::to_string(scaled(110, 799) - scaled(100, 799)) + " " +
                  std::to_string(scaled(105, 599) - scaled(100, 599)) + " 0 2",
              relative[0]);
}

// Moves on by one character after each match, so overlapping matches count separately.
size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The host moves its cursor on the absolute scale over its layout: to the
// left of the origin and with displays of two heights, so that the lower right
// corner of the layout's box is on no display.
class HostCursorTest : public ManagerTest
{
protected:
    struct Position
    {
        int32_t x, y;
        std::array<int, 3> onDisplay;  // display, x, y; display -1: on none
    };
    // The layout's box is 3200 by 1080 pixels. 32768 maps to 1600 and 540, counted from the box's
    // left edge and so on display 0. 65535 maps to x 3199, which is 1279 on display 1, and to y
    // 1079, which is below that display's last row, 1023.
    static constexpr Position kPositions[] = {{0, 0, {0, 0, 0}},
                                              {32768, 32768, {0, 1600, 540}},
                                              {65535, 0, {1, 1279, 0}},
                                              {65535, 65535, {-1, 0, 0}}};

    // Plays the positions after the layout; returns how many were logged as
    // bad.
    size_t playPositions()
    {
        const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY hostLayout[] = {{-1920, 0, 1920, 1080, 0},
                                                                       {0, 0, 1280, 1024, 0}};
        const size_t before = occurrences(SuiteLog::text(), "Received bad mouse coordinates from host");
        runSession([&] {
            waitUntilConnected();
            // The host's answer to the layout asked for comes first.
            waitForRequestedLayout();
            ASSERT_EQ(0, Vorix_Test_ScriptTopology(2, hostLayout));
            // The positions must be judged by the new layout, so both displays have to be there
            // before the first one is sent.
            ASSERT_TRUE(parts.gui->waitFor([&] { return parts.gui->displays.size() == 2; }));
            for (const Position& position : kPositions)
                ASSERT_EQ(0, Vorix_Test_ScriptCursorLocation(position.x, position.y));
            // The visibility report takes the same ordered path as the positions, so all four have
            // been handled before the session closes.
            settle();
            onGuiThread([&] { manager->closeSession(); });
        });
        return occurrences(SuiteLog::text(), "Received bad mouse coordinates from host") - before;
    }

    std::vector<std::array<int, 3>> told()
    {
        std::lock_guard<std::mutex> lock(parts.gui->lock);
        return parts.gui->cursorLocations;
    }
};

TEST_F(HostCursorTest, PositionsReachTheGuiOnTheirDisplayAndOthersAreLogged)
{
    makeManager();
    EXPECT_EQ(1u, playPositions());
    std::vector<std::array<int, 3>> expected;
    for (const Position& position : kPositions)
        if (position.onDisplay[0] >= 0)
            expected.push_back(position.onDisplay);
    EXPECT_EQ(expected, told());
}

TEST_F(HostCursorTest, NoCursorWarpLeavesTheLocalCursorAlone)
{
    makeManager();
    manager->suppressCursorWarp();
    // With the warp suppressed the positions are not even looked up, so the one outside the
    // displays leaves no log entry.
    EXPECT_EQ(0u, playPositions());
    EXPECT_TRUE(told().empty());
}

TEST_F(ManagerTest, TheHostsLockKeysLightTheLocalOnesAndItsRepeatReachesTheKeyboardSource)
{
    makeManager();
    runSession([&] {
        waitUntilConnected();
        // Lets everything the connection reported be handled first, so that after the clear only
        // the scripted state adds entries.
        settle();
        parts.keyboard->lockLights.clear();
        sHALV_VORIX_CLIENT_API_KBD_STATE_DATA state{};
        state.lock_state_valid = 1;
        state.lock_state = HALV_VORIX_CLIENT_LOCK_CAPS | HALV_VORIX_CLIENT_LOCK_SCROLL;
        state.repeat_valid = 1;
        state.repeat_rate = 33;
        state.repeat_delay = 400;
        ASSERT_EQ(0, Vorix_Test_ScriptKeyboardState(&state));
        settle();
        onGuiThread([&] { manager->closeSession(); });
    });
    // Num is expected as false although the host did not name it: all three lights are set on each
    // report, so a lock that is off locally goes out too.
    const std::vector<std::pair<int, bool>> expected = {
        {KeyboardStateBase::Caps, true}, {KeyboardStateBase::Num, false}, {KeyboardStateBase::Scroll, true}};
    EXPECT_EQ(expected, parts.keyboard->lockLights);
    ASSERT_FALSE(parts.keyboard->repeats.empty());
    EXPECT_EQ((std::pair<int, int>{33, 400}), parts.keyboard->repeats.back());
}

// ---------------------------------------------------------------- mends

TEST_F(ManagerTest, TheDisconnectMessageWaitsForTheUserOnTheGuiThreadWithNoLockHeld)
{
    makeManager();
    const std::thread::id guiThread = std::this_thread::get_id();
    std::thread::id shownOn;
    bool otherThreadGotTheLock = false;
    // Runs while the message is up, in place of a user who takes time to answer.
    view.whileShowing = [&] {
        shownOn = std::this_thread::get_id();
        // Another thread needs the wrapper's lock while the dialog is up, as
        // a terminate-after or menu action would.
        auto other = std::async(std::launch::async, [&] { wrapper->setCursorEventListener(nullptr); });
        // If the GUI thread held the wrapper's lock during the dialog, the other thread could not
        // finish and this wait would fail.
        halv_test::wait_patiently(other, "another thread to take the wrapper's lock");
        otherThreadGotTheLock = true;
        // Closing the session from within the dialog must not bring up a second message.
        manager->closeSession();
    };
    runSession([&] {
        waitUntilConnected();
        dropFromHost(258);
    });
    EXPECT_EQ(guiThread, shownOn);
    EXPECT_TRUE(otherThreadGotTheLock);
    EXPECT_EQ(1u, view.messages().size());
}

TEST_F(ManagerTest, DisplaysAreSharedAndOutliveTheLibrarysBufferWhileAWindowHoldsThem)
{
    makeManager();
    std::shared_ptr<IDisplay> heldByAWindow;
    runSession([&] {
        waitUntilConnected();
        waitForRequestedLayout();
        {
            std::lock_guard<std::mutex> lock(parts.gui->lock);
            // Copies the shared pointer and so becomes a second owner, as a window that is still
            // painting would.
            heldByAWindow = parts.gui->displays[0];
        }
        onGuiThread([&] { manager->closeSession(); });
    });
    // Does not own the display, so it can tell whether anyone else still does.
    std::weak_ptr<IDisplay> watch = heldByAWindow;
    EXPECT_GE(calls("Vorix_Display_ClearDisplayBuffer"), 1u);
    {
        std::lock_guard<std::mutex> lock(parts.gui->lock);
        EXPECT_TRUE(parts.gui->displays.empty());
    }
    // The library's buffer has been cleared and the GUI's list is empty, yet the held display
    // still answers.
    EXPECT_EQ(800, heldByAWindow->width());
    heldByAWindow.reset();
    // The manager still exists at this point, so this also shows that it keeps no reference of its
    // own.
    EXPECT_TRUE(watch.expired());
}

TEST(TestServerNoticeTest, EveryConnectionStateHasAPageAndAnUnknownOneIsNotFatal)
{
    InternalErrors errors;
    EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_DISCONNECTED, connection_page(0));
    EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_ACTIVE, connection_page(1));
    EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_RECONNECTING, connection_page(2));
    EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_RECONNECTING, connection_page(3));
    EXPECT_EQ(TestViewCmd::Response::UNEXPECTED_STATE, connection_page(7));
    // Values on both sides of the known range are tried, and neither may count as an internal
    // error.
    EXPECT_EQ(TestViewCmd::Response::UNEXPECTED_STATE, connection_page(-1));
    EXPECT_TRUE(errors.functions().empty());
}

enum class UserEnd
{
    CloseSession,
    Disconnect,
    Exit
};

class PendingRestartTest : public ManagerTest, public ::testing::WithParamInterface<UserEnd>
{
};

TEST_P(PendingRestartTest, AUserEndDuringAPendingRestartEndsThePhaseAtOnceWithoutAMessage)
{
    // Far longer than the test: only the end the user asks for may end the
    // wait.
    setReconnectTimeout(600000);
    makeManager();
    runSession([&] {
        waitUntilConnected();
        dropFromHost(eHALV_DISCONNECT_CAUSE_RECONNECT);
        // The reconnection thread has taken the restart up.
        ASSERT_TRUE(waitForCall("Vorix_Disconnect", 1));
        onGuiThread([&] {
            if (GetParam() == UserEnd::CloseSession)
                manager->closeSession();
            else if (GetParam() == UserEnd::Disconnect)
                manager->disconnect();
            else
                manager->exitApplication();
        });
    });
    EXPECT_EQ(int(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST), manager->getDisconnectCause());
    EXPECT_TRUE(view.messages().empty());
    // Only leaving the application marks it as closing. This has to be asked before the manager is
    // released.
    EXPECT_EQ(GetParam() == UserEnd::Exit, manager->isApplicationClosing());
    manager.reset();
    // The stopped thread never starts the session again.
    EXPECT_EQ(1u, calls("Vorix_Connect"));
    EXPECT_EQ(1u, host->accepted());
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
// The default branch stands for Exit and gives every path a return value.
std::string userEndName(const ::testing::TestParamInfo<UserEnd>& info)
{
    switch (info.param) {
    case UserEnd::CloseSession:
        return "close_session";
    case UserEnd::Disconnect:
        return "disconnect";
    default:
        return "exit";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, PendingRestartTest,
                         ::testing::Values(UserEnd::CloseSession, UserEnd::Disconnect, UserEnd::Exit), userEndName);

TEST_F(ManagerTest, ASessionClosedBeforeItCameUpIsDisconnectedWhenItDoes)
{
    makeManager();
    // Queued before the session starts, this is the first thing its loop
    // does: the library reports the connection while the GUI thread is busy
    // closing the session, so the report is handled after it.
    QMetaObject::invokeMethod(
        manager.get(),
        [&] {
            // Keeps the GUI thread busy until the library is connected, so the report is already
            // on its way but cannot be handled before closeSession() has run.
            while (Vorix_Test_ConnectionState() != eHALV_VORIX_CLIENT_STATE_CONNECTED)
                std::this_thread::yield();
            manager->closeSession();
        },
        Qt::QueuedConnection);
    // The script has nothing to do, because the queued action ends the session.
    runSession([] {});
    // The close came before the connection was handled, yet the host must still be told, and
    // exactly once.
    EXPECT_EQ(1u, calls("Vorix_Disconnect"));
    EXPECT_EQ(int(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST), manager->getDisconnectCause());
    EXPECT_TRUE(view.status.texts().empty()) << "the session never showed as up";
    EXPECT_TRUE(host->wait_for_line("BYE"));
}

}  // namespace
