/*
 * Drives a VorixWrapper against a scriptable library and checks both directions: the calls the
 * wrapper makes, which the library records by name and order, and the reports it hands to its
 * listeners. Scripted reports arrive asynchronously, so a Recorder stores them under a mutex and
 * the test blocks until the expected one is there. The fixture builds the wrapper and registers
 * the Recorder for connection states, while cursor and topology listeners are set by the tests
 * that need them. A typical test connects, scripts reports, passes a barrier and then inspects the
 * Recorder, the recorded calls or the suite's log.
 */
#include "in_session/controller/IConnectionStatusChangedListener.h"
#include "in_session/controller/IHostCursorEventListener.h"
#include "in_session/controller/IHostTopologyChangedListener.h"
#include "in_session/controller/VorixWrapper.h"
#include "in_session/model/IndirectDisplayFactory.h"
#include "in_session/model/IDisplay.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "session_base/view/impls/testView/SessionEvents_Test.h"
#include "tests/in_session/InSessionTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include "tests/fixtures/patience.h"

using namespace in_session_test;

namespace {

// Keeps what a listener was told; a test waits on it.
class Recorder : public IConnectionStatusChangedListener,
                 public IHostTopologyChangedListener,
                 public IHostCursorEventListener
{
public:
    // Ignored, because the tests follow every connection change, including connected and ended,
    // through reconnectionStatusChanged.
    void connectionStatusChanged(bool, eHALV_DISCONNECT_CAUSE) override {}
    void reconnectionStatusChanged(eHALV_VORIX_CLIENT_CONNECT_STATE state, eHALV_DISCONNECT_CAUSE cause) override
    {
        add([&] { states.push_back({int(state), int(cause)}); });
    }
    void hostTopologyChanged(const Topology& topology) override
    {
        add([&] { topologies.push_back(topology); });
    }
    void hostCursorEvent(eHALV_VORIX_CLIENT_CURSOR_EVENT event, uHALV_VORIX_CLIENT_CURSOR_EVENT_DATA data) override
    {
        // Checked on entry, before the lock is taken, so even a call that would then wait for the
        // mutex is noticed.
        if (cleared)
            calledAfterClearing = true;
        // The data is read according to the event: a location carries a pointer, any other event
        // is read as a visibility flag. Only the resulting int is stored, so nothing kept here
        // refers to the caller's data.
        const int value = event == eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION ? data.location->x : int(data.visible);
        add([&] { cursorEvents.push_back({int(event), value}); });
    }

    // The predicate reads the recorded vectors and runs with the mutex held, so it must not lock
    // the mutex itself.
    template <typename Done>
    bool waitUntil(Done done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        halv_test::wait_patiently(changed, lock, done, "the wrapper's state the test waits for");
        return true;
    }
    bool waitForState(int state)
    {
        // Searches the whole history, not just the latest entry. A state that was reported and
        // then replaced still satisfies the wait, but so does one left over from an earlier step.
        return waitUntil([&] {
            for (const auto& s : states)
                if (s.first == state)
                    return true;
            return false;
        });
    }
    bool waitForCursorLocation(int x)
    {
        return waitUntil([&] {
            for (const auto& e : cursorEvents)
                if (e.first == eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION && e.second == x)
                    return true;
            return false;
        });
    }
    bool waitForCursorEvents(size_t count)
    {
        return waitUntil([&] { return cursorEvents.size() >= count; });
    }

    // Guards the three vectors below. The two flags are atomic because they are used without it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> states;
    std::vector<Topology> topologies;
    std::vector<std::pair<int, int>> cursorEvents;
    std::atomic<bool> cleared{false};
    std::atomic<bool> calledAfterClearing{false};

private:
    template <typename Change>
    void add(Change change)
    {
        {
            // The change is made under the lock and the waiter is woken after its release, so the
            // waiter can take the mutex at once.
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

class VorixWrapperTest : public LibraryTest
{
protected:
    // One log serves a whole suite. ShutDownTest inherits this pair and, being a suite of its own,
    // opens and closes the log again for its rows.
    static void SetUpTestSuite() { SuiteLog::open("in_session_wrapper_test"); }
    static void TearDownTestSuite() { SuiteLog::close(); }

    void SetUp() override
    {
        LibraryTest::SetUp();
        wrapper = std::make_unique<VorixWrapper>(&sessionEvents);
        // Registered before a session can start, so that connect() cannot miss the report of state
        // 1.
        wrapper->setConnectionStatusChangedListener(&recorder);
        wrapper->initialize("", layout({display(0, 0, 640, 480)}), false);
    }
    void TearDown() override
    {
        // The wrapper holds pointers to the recorder and sessionEvents, so it goes first, while
        // both still exist and before the base fixture is torn down.
        wrapper.reset();
        LibraryTest::TearDown();
    }

    void connect()
    {
        // Kept in a member because startSession receives its address, which thus stays valid after
        // connect() returns.
        targetRecord = target();
        ASSERT_EQ(0, wrapper->startSession(&targetRecord, &noAlternates, &noTicket, true, false));
        ASSERT_TRUE(recorder.waitForState(1));
    }

    // A later report on the same ordered path as the ones before it.
    // Waits for a cursor position no other report carries: the reports
    // scripted before it have all been delivered. (A count of cursor events
    // would not do: the session posts its own when it starts.)
    void barrier()
    {
        // Needs the recorder to be set as cursor listener, or the wait cannot be met. The first
        // barrier of a test uses 60000, the next 60001; since old events stay recorded, a repeated
        // marker would match at once and prove nothing.
        const int marker = 60000 + barriers++;
        ASSERT_EQ(0, Vorix_Test_ScriptCursorLocation(marker, 0));
        ASSERT_TRUE(recorder.waitForCursorLocation(marker));
    }
    int barriers = 0;

    Recorder recorder;
    // The test view's, which publishes the pages a harness sees.
    SessionEvents_Test sessionEvents;
    std::unique_ptr<VorixWrapper> wrapper;
    sHALV_VORIX_CLIENT_TARGET targetRecord{};
};

// One row: the state to reach before shutting down, then the number of cancel and disconnect calls
// expected. A null waitLine skips the log check.
struct ShutDownCase
{
    const char* name;
    int state;  // -1: never connected
    uint32_t cancels;
    uint32_t disconnects;
    const char* waitLine;
};

// Test names and failure messages name the row, not its bytes.
void PrintTo(const ShutDownCase& row, std::ostream* out)
{
    *out << row.name;
}

class ShutDownTest : public VorixWrapperTest, public ::testing::WithParamInterface<ShutDownCase>
{
};

TEST_P(ShutDownTest, WaitsForTheLibrarysReportBeforeItEndsTheLibraryOnce)
{
    const ShutDownCase& c = GetParam();
    // States 2 and 3 are reached from an established session, so those rows connect first and then
    // script the change.
    if (c.state >= 1) {
        connect();
    }
    if (c.state >= 2) {
        ASSERT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE(c.state),
                                                       eHALV_DISCONNECT_CAUSE_NETWORK_LOST));
        ASSERT_TRUE(recorder.waitForState(c.state));
    }
    wrapper->shutDown();
    // Returned only once the session's end was reported.
    if (c.state >= 1) {
        // The wrapper is still alive here, so the vector is read under the lock.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        ASSERT_FALSE(recorder.states.empty());
        // The last report must be state 0 with the client's request as cause, even in rows where a
        // lost network was reported just before.
        EXPECT_EQ(0, recorder.states.back().first);
        EXPECT_EQ(int(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST), recorder.states.back().second);
    }
    EXPECT_EQ(c.cancels, calls("Vorix_CancelReconnection"));
    EXPECT_EQ(c.disconnects, calls("Vorix_Disconnect"));
    EXPECT_EQ(1u, calls("Vorix_Exit"));
    if (c.state >= 1) {
        EXPECT_TRUE(host->wait_for_line("BYE"));
    }
    // Destroying a wrapper that was already shut down must not end the library again, so the count
    // stays at 1.
    wrapper.reset();
    EXPECT_EQ(1u, calls("Vorix_Exit"));
    const std::string log = SuiteLog::text();
    if (c.waitLine) {
        EXPECT_NE(log.find(c.waitLine), std::string::npos) << c.waitLine;
    }
}

// The congested row expects both calls: the cancel is tried once, does not end the session, and a
// disconnect follows. The reconnecting row ends with the cancel alone.
INSTANTIATE_TEST_SUITE_P(
    States, ShutDownTest,
    ::testing::Values(ShutDownCase{"idle", -1, 0, 0, nullptr},
                      ShutDownCase{"reconnecting", 3, 1, 0, "shutDown: cancelReconnection completed."},
                      ShutDownCase{"connected", 1, 0, 1, "shutDown: disconnection completed."},
                      // Congested counts as reconnecting but cannot be cancelled.
                      ShutDownCase{"congested", 2, 1, 1, "shutDown: disconnection completed."}),
    [](const ::testing::TestParamInfo<ShutDownCase>& info) { return std::string(info.param.name); });

TEST_F(VorixWrapperTest, FewerBuffersClearOnlyTheIndicesBeyondTheNewCount)
{
    IndirectDisplayFactory factory;
    std::vector<std::unique_ptr<IDisplay>> displays;
    // Widths are 64, 65 and 66, so a recorded width tells which display was passed; 66 in the
    // third call is the display at index 2.
    for (int i = 0; i < 3; ++i)
        displays.emplace_back(factory.create(64 + i, 48, DisplayIdentifier{i * 64, 0}));
    wrapper->setImageDecodeBuffers({displays[0].get(), displays[1].get(), displays[2].get()});
    ASSERT_EQ(3u, calls("Vorix_Display_SetDisplayBufferV2"));
    EXPECT_EQ(66, call("Vorix_Display_SetDisplayBufferV2", 2).args[1]);
    wrapper->setImageDecodeBuffers({displays[0].get(), displays[1].get()});
    // Going from three buffers to two clears index 2 only. The empty list then clears 0 and 1,
    // which brings the total to three.
    ASSERT_EQ(1u, calls("Vorix_Display_ClearDisplayBuffer"));
    EXPECT_EQ(2, call("Vorix_Display_ClearDisplayBuffer", 0).args[0]);
    wrapper->setImageDecodeBuffers({});
    ASSERT_EQ(3u, calls("Vorix_Display_ClearDisplayBuffer"));
    EXPECT_EQ(0, call("Vorix_Display_ClearDisplayBuffer", 1).args[0]);
    EXPECT_EQ(1, call("Vorix_Display_ClearDisplayBuffer", 2).args[0]);
}

TEST_F(VorixWrapperTest, LayoutsCrossTheLibraryFieldByField)
{
    Topology::DisplayInfo mine = display(10, 20, 300, 200);
    mine.rotation = 90;
    Topology wanted = layout({display(0, 0, 640, 480), mine});
    wanted.setPrimaryDisplayId(1);
    // An empty topology must not reach the library at all.
    wrapper->requestTopology(Topology());
    EXPECT_EQ(0u, calls("Vorix_Display_RequestTopology"));
    wrapper->requestTopology(wanted);
    ASSERT_EQ(1u, calls("Vorix_Display_RequestTopology"));
    const sVORIX_TEST_CALL request = call("Vorix_Display_RequestTopology", 0);
    EXPECT_EQ(2, request.args[0]);
    EXPECT_EQ(1, request.args[1]);
    // Each display is written as x, y, width, height, rotation. The numeric arguments before it
    // are the display count, 2, and the primary's index, 1.
    EXPECT_STREQ("0,0,640,480,0;10,20,300,200,90;", request.text);

    wrapper->setHostTopologyChangedListener(&recorder);
    connect();
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY reported[] = {{-5, 7, 800, 600, 180}};
    ASSERT_EQ(0, Vorix_Test_ScriptTopology(1, reported));
    // Waits for the rotation of 180 as well as the count, so another single-display layout
    // reported earlier is not mistaken for the scripted one. The negative x then shows that the
    // sign survives.
    ASSERT_TRUE(recorder.waitUntil([&] {
        return !recorder.topologies.empty() && recorder.topologies.back().numDisplays() == 1 &&
               recorder.topologies.back().displayInfo(0).rotation == 180;
    }));
    const Topology::DisplayInfo got = recorder.topologies.back().displayInfo(0);
    EXPECT_EQ(-5, got.x);
    EXPECT_EQ(7, got.y);
    EXPECT_EQ(800, got.width);
    EXPECT_EQ(600, got.height);
}

TEST_F(VorixWrapperTest, AHostLayoutBeyondItsBoundsIsLoggedAndTheSessionGoesOn)
{
    wrapper->setHostTopologyChangedListener(&recorder);
    wrapper->setCursorEventListener(&recorder);
    connect();
    // Lets any layout reported during the start arrive before the count is taken.
    barrier();
    const size_t before = recorder.topologies.size();
    // Two displays of 16384 by 16384 make 2 * 268435456 = 536870912 pixels, the total the log line
    // must name.
    const std::vector<sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY> huge(2, {0, 0, 16384, 16384, 0});
    ASSERT_EQ(0, Vorix_Test_ScriptTopology(unsigned(huge.size()), huge.data()));
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY real[] = {{0, 0, 1024, 768, 0}};
    ASSERT_EQ(0, Vorix_Test_ScriptTopology(1, real));
    barrier();
    // Two layouts were scripted but only one more may arrive: the oversized one is dropped and the
    // valid one after it still gets through.
    ASSERT_EQ(before + 1, recorder.topologies.size());
    EXPECT_EQ(1024, recorder.topologies.back().displayInfo(0).width);
    EXPECT_NE(SuiteLog::text().find("The host reported a topology of 536870912 pixels in all"), std::string::npos);
    EXPECT_EQ(Vorix_Test_CallCount("Vorix_Disconnect"), 0u);
    EXPECT_TRUE(internalErrors->functions().empty());
}

TEST_F(VorixWrapperTest, ATopologyReportWithoutAListenerIsOnlyLogged)
{
    // Only the cursor listener is set, which barrier() needs; the topology listener stays unset on
    // purpose.
    wrapper->setCursorEventListener(&recorder);
    connect();
    const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY reported[] = {{0, 0, 320, 200, 0}};
    ASSERT_EQ(0, Vorix_Test_ScriptTopology(1, reported));
    barrier();
    EXPECT_NE(SuiteLog::text().find("Protocol reported a new topology but no one is listening."), std::string::npos);
    EXPECT_TRUE(internalErrors->functions().empty());
}

TEST_F(VorixWrapperTest, AListenerClearedWhileReportsStreamInIsNeverCalledAfterwards)
{
    wrapper->setCursorEventListener(&recorder);
    connect();
    std::atomic<bool> streaming{true};
    std::atomic<int> sent{0};
    std::thread host_side([&] {
        while (streaming) {
            Vorix_Test_ScriptCursorVisibility(1);
            ++sent;
        }
    });
    // Fifty events show that reports are really streaming when the listener is removed.
    ASSERT_TRUE(recorder.waitForCursorEvents(50));
    wrapper->setCursorEventListener(nullptr);
    // Raised only after the setter has returned, so calls that finish while it runs do not count
    // as late.
    recorder.cleared = true;
    // Keeps the stream going for 200 more reports after the removal. With 80 sent at that point,
    // the loop ends at 280.
    const int sentWhenCleared = sent;
    while (sent < sentWhenCleared + 200)
        std::this_thread::yield();
    streaming = false;
    host_side.join();
    // Once this later report has arrived, every cursor report before it has.
    ASSERT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_CONGESTED, eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    // barrier() cannot be used here because the cursor listener is gone, but the connection
    // listener is still registered.
    ASSERT_TRUE(recorder.waitForState(2));
    EXPECT_FALSE(recorder.calledAfterClearing);
}

TEST_F(VorixWrapperTest, AnUnknownConnectionStateIsLoggedAndPassedOnAsAReconnectionWithoutAnInternalError)
{
    connect();
    ASSERT_EQ(0, Vorix_Test_ReportRawConnectionState(7, 0));
    // The raw value 7 reaches the listener as 3, the state the shutdown table calls reconnecting.
    ASSERT_TRUE(recorder.waitForState(3));
    EXPECT_TRUE(internalErrors->functions().empty());
    const std::string log = SuiteLog::text();
    EXPECT_NE(log.find("onConnectionStatusChangedV2: Unrecognized connection state 7"), std::string::npos);
    EXPECT_NE(log.find("onConnectionStatusChangedV2: Connection status has changed:none"), std::string::npos);
}

TEST_F(VorixWrapperTest, ActivityReportsPublishTheSessionPagesOnlyWhileAHarnessDrivesTheClient)
{
    using ResponseStatus = TestViewServer::ResponseStatus;
    // The published response is shared static state, so it is cleared before the test and again at
    // its end, when the harness flag is also reset.
    ResponseStatus::Clear();
    wrapper->setCursorEventListener(&recorder);
    connect();
    barrier();
    // Connecting and receiving reports publishes nothing while no harness is active.
    EXPECT_TRUE(ResponseStatus::is_empty());

    TestViewServer::set_active(true);
    ASSERT_EQ(0, Vorix_Test_ScriptKmpActive(eHALV_VORIX_CLIENT_KMP_ACTIVATED));
    barrier();
    ASSERT_FALSE(ResponseStatus::is_empty());
    EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW_ACTIVE, ResponseStatus::Inspect()->page());
    ASSERT_EQ(0, Vorix_Test_ScriptKmpActive(eHALV_VORIX_CLIENT_KMP_DEACTIVATED));
    barrier();
    EXPECT_EQ(TestViewCmd::Response::IN_SESSION_VIEW, ResponseStatus::Inspect()->page());
    TestViewServer::set_active(false);
    ResponseStatus::Clear();
    EXPECT_NE(SuiteLog::text().find("KMP activation changed, mode=deactivated"), std::string::npos);
}

TEST_F(VorixWrapperTest, DisconnectionThreadsHaveEndedBeforeTheLibraryEnds)
{
    connect();
    wrapper->disconnect();
    wrapper.reset();
    // At least one, since the test leaves open whether destruction adds a disconnect to the
    // explicit one.
    ASSERT_GE(calls("Vorix_Disconnect"), 1u);
    ASSERT_EQ(1u, calls("Vorix_Exit"));
    // Sequence numbers order calls across different functions, so each disconnect must have a
    // lower one than the single exit.
    const uint64_t exitAt = call("Vorix_Exit", 0).sequence;
    for (uint32_t i = 0; i < calls("Vorix_Disconnect"); ++i)
        EXPECT_LT(call("Vorix_Disconnect", i).sequence, exitAt);
}

}  // namespace
