// Connection states, causes and their order, reached over real TCP
// connections to the stand-in host on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/stand_in/vorix_session/session_fixture.h"

namespace vorix_test {
namespace {

using vorix_standin::StandInHost;

// Waits for the second cursor report before it takes a copy of the reports, so the start of the
// sequence is complete when its order is checked by position. The thread check covers the whole
// copy: no report may come from the thread that runs the test.
TEST_F(SessionTest, ConnectReachesTheHostAndReportsFromTheLibrarysOwnThread) {
    connect_to_host();
    ASSERT_TRUE(host->wait_for_line("HELLO session-42"));
    ASSERT_TRUE(recorder.wait_until([](const std::vector<Report>& all) {
        return std::count_if(all.begin(), all.end(), [](const Report& r) { return r.kind == ReportKind::Cursor; }) >= 2;
    }));
    const auto reports = recorder.reports();
    // State 1 first, then activity, topology and the rest of the host's state.
    ASSERT_GE(reports.size(), 7u);
    EXPECT_EQ(ReportKind::State, reports[0].kind);
    EXPECT_EQ(1, reports[0].first);
    EXPECT_EQ(ReportKind::Kmp, reports[1].kind);
    EXPECT_EQ(1, reports[1].first);
    EXPECT_EQ(ReportKind::Topology, reports[2].kind);
    for (const auto& r : reports) EXPECT_NE(std::this_thread::get_id(), r.thread);
    // The connect was answered with the local layout given at initialisation.
    ASSERT_EQ(1u, reports[2].displays.size());
    EXPECT_EQ(320, reports[2].displays[0].width);
    EXPECT_EQ(200, reports[2].displays[0].height);
}

// One way a target can be unusable. The target is built by a function because the two ports are
// known only at run time, and a case picks the one it needs.
struct FailedTarget {
    const char* name;
    std::function<sHALV_VORIX_CLIENT_TARGET(uint16_t closed_port, uint16_t silent_port)> make;
    int32_t cause;
};

TEST_F(SessionTest, AnUnusableTargetIsReportedAsStateZeroWithItsCause) {
    // A host is created just to obtain a port and destroyed at the end of the block, which leaves
    // a port number where nothing listens and a connect is refused.
    uint16_t closed_port;
    {
        StandInHost gone;
        closed_port = gone.port();
    }
    StandInHost::Options hanging;
    // This host accepts the TCP connection but sends no greeting, so the connect can end only by
    // its timeout.
    hanging.greet = false;
    StandInHost silent(hanging);
    sVORIX_TEST_TIMINGS timings{};
    // The current timings are read first so that only the connect timeout changes. At 200 ms the
    // silent host is given up quickly.
    Vorix_Test_GetTimings(&timings);
    timings.connect_timeout_ms = 200;
    Vorix_Test_SetTimings(&timings);

    const std::vector<FailedTarget> cases = {
        {"closed port", [](uint16_t closed, uint16_t) { return SessionTest::target_for(closed); },
         eHALV_DISCONNECT_CAUSE_NETWORK_LOST},
        {"host never answers", [](uint16_t, uint16_t quiet) { return SessionTest::target_for(quiet); },
         eHALV_DISCONNECT_CAUSE_STARTUP_TIMEOUT},
        {"not a loopback address", [](uint16_t closed, uint16_t) { return SessionTest::target_for(closed, "192.0.2.7"); },
         eHALV_DISCONNECT_CAUSE_NETWORK_LOST},
        {"port not a number", [](uint16_t, uint16_t) {
             auto t = SessionTest::target_for(1);
             std::snprintf(t.port, sizeof t.port, "http");
             return t;
         },
         eHALV_DISCONNECT_CAUSE_CONFIGURATION},
        {"port out of range", [](uint16_t, uint16_t) {
             auto t = SessionTest::target_for(1);
             // 70000 is a number but lies above 65535, the highest TCP port, so parsing the digits
             // alone is not enough to accept it.
             std::snprintf(t.port, sizeof t.port, "70000");
             return t;
         },
         eHALV_DISCONNECT_CAUSE_CONFIGURATION},
        {"unterminated address", [](uint16_t closed, uint16_t) {
             auto t = SessionTest::target_for(closed);
             // Every byte of the field is filled, which leaves no terminating zero. The library
             // has to notice this within the field's size instead of reading on.
             std::memset(t.ip_address, '1', sizeof t.ip_address);
             return t;
         },
         eHALV_DISCONNECT_CAUSE_CONFIGURATION},
    };
    size_t expected_reports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.make(closed_port, silent.port()));
        // The recorder keeps the reports of earlier cases, so the third case waits for three state
        // reports in total and then looks at the last one.
        ++expected_reports;
        ASSERT_TRUE(recorder.wait_for_count(ReportKind::State, expected_reports));
        const auto states = recorder.of_kind(ReportKind::State);
        EXPECT_EQ(0, states.back().first);
        EXPECT_EQ(c.cause, states.back().second);
    }
    // None of them ever looked connected.
    for (int32_t s : recorder.states()) EXPECT_EQ(0, s);
    EXPECT_TRUE(recorder.of_kind(ReportKind::Kmp).empty());
}

// A drop without a cause counts as a lost connection: state 3 is reported, the library connects
// again by itself and state 1 returns. The host must see a second connection and a second greeting
// with the same session id, which shows that the target was kept.
TEST_F(SessionTest, AHostDropIsFollowedByReconnectionToTheSameTarget) {
    connect_to_host();
    ASSERT_TRUE(host->wait_for_accepted(1));
    ASSERT_TRUE(host->drop(1));
    // Asks for the second state 1, since the first one came from the original connect.
    ASSERT_TRUE(recorder.wait_for_state(1, 2));
    EXPECT_EQ((std::vector<int32_t>{1, 3, 1}), recorder.states());
    EXPECT_EQ(2u, host->accepted());
    EXPECT_TRUE(host->wait_for_line("HELLO session-42", 2));
    // The reconnected session is answered with a topology again.
    EXPECT_TRUE(recorder.wait_for_count(ReportKind::Topology, 2));
    EXPECT_EQ(1, Vorix_Test_ConnectionState());
}

// Differs from the previous test in that nothing listens any more, so the attempts made in state 3
// fail and the session ends in state 0 with the network cause.
TEST_F(SessionTest, AHostThatStaysAwayEndsTheSessionAfterTheReconnectionAttempts) {
    connect_to_host();
    host.reset();  // the host and its listening socket are gone
    ASSERT_TRUE(recorder.wait_for_state(0));
    EXPECT_EQ((std::vector<int32_t>{1, 3, 0}), recorder.states());
    EXPECT_EQ(eHALV_DISCONNECT_CAUSE_NETWORK_LOST, recorder.of_kind(ReportKind::State).back().second);
}

// A cause sent by the host ends the session at once: state 3 is absent from the sequence, and the
// second connection comes from the explicit connect below, not from the library.
TEST_F(SessionTest, AHostDropWithACauseEndsTheSessionWithThatCauseAndAllowsANewConnect) {
    connect_to_host();
    ASSERT_TRUE(host->drop(1, eHALV_DISCONNECT_CAUSE_HOST_SHUTDOWN));
    ASSERT_TRUE(recorder.wait_for_state(0));
    const auto states = recorder.of_kind(ReportKind::State);
    EXPECT_EQ(eHALV_DISCONNECT_CAUSE_HOST_SHUTDOWN, states.back().second);
    // The client reconnects by itself, as it does after the reconnect cause.
    ASSERT_EQ(0, connect(target_for(host->port())));
    ASSERT_TRUE(recorder.wait_for_state(1, 2));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 1}), recorder.states());
    EXPECT_EQ(2u, host->accepted());
}

TEST_F(SessionTest, ActivityIsReportedAfterConnectingAndEndsBeforeTheDisconnectReport) {
    connect_to_host();
    ASSERT_EQ(0, Vorix_Disconnect());
    ASSERT_TRUE(recorder.wait_for_state(0));
    std::vector<std::pair<ReportKind, int32_t>> sequence;
    // Topology, cursor and other reports may fall between these two kinds, so they are filtered
    // out before the exact order is compared.
    for (const auto& r : recorder.reports())
        if (r.kind == ReportKind::State || r.kind == ReportKind::Kmp) sequence.emplace_back(r.kind, r.first);
    const std::vector<std::pair<ReportKind, int32_t>> expected = {
        {ReportKind::State, 1}, {ReportKind::Kmp, 1}, {ReportKind::Kmp, 0}, {ReportKind::State, 0}};
    EXPECT_EQ(expected, sequence);
    EXPECT_EQ(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST, recorder.of_kind(ReportKind::State).back().second);
    // The host learns that the client left.
    EXPECT_TRUE(host->wait_for_line("BYE"));
}

struct ScriptedStates {
    const char* name;
    std::vector<int32_t> before_disconnect;  // scripted after state 1
};

// Runs four sessions against one host and one recorder, so the expected list grows from round to
// round: {1, 0} after the first, {1, 0, 1, 2, 0} after the second.
TEST_F(SessionTest, DisconnectFromEveryConnectedStateGivesStateZero) {
    const std::vector<ScriptedStates> cases = {
        {"connected", {}}, {"congested", {2}}, {"reconnecting", {3}}, {"congested then reconnecting", {2, 3}}};
    std::vector<int32_t> expected;
    size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        ASSERT_EQ(0, connect(target_for(host->port())));
        // Round n waits for the n-th state 1. This works because no case scripts a state 1 of its
        // own; a case that did would upset the count.
        ASSERT_TRUE(recorder.wait_for_state(1, round));
        expected.push_back(1);
        for (int32_t s : c.before_disconnect) {
            ASSERT_EQ(0, Vorix_Test_ScriptConnectionState(static_cast<eHALV_VORIX_CLIENT_CONNECT_STATE>(s),
                                                          eHALV_DISCONNECT_CAUSE_NO_SOURCES));
            expected.push_back(s);
        }
        ASSERT_EQ(0, Vorix_Disconnect());
        expected.push_back(0);
        ASSERT_TRUE(recorder.wait_for_state(0, round));
        EXPECT_EQ(expected, recorder.states());
        EXPECT_EQ(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST, recorder.of_kind(ReportKind::State).back().second);
    }
}

TEST_F(SessionTest, DisconnectWhileUnconnectedReportsNothing) {
    EXPECT_EQ(-503, Vorix_Disconnect());
    EXPECT_EQ(-503, Vorix_CancelReconnection());
    // Reports come from the library's own thread and could trail the return of the call, so the
    // check that none came follows the barrier.
    barrier();
    EXPECT_TRUE(recorder.of_kind(ReportKind::State).empty());
    // Also after a session has ended.
    connect_to_host();
    ASSERT_EQ(0, Vorix_Disconnect());
    ASSERT_TRUE(recorder.wait_for_state(0));
    // The call is refused with -503 again, and the list below shows that it added no second state
    // 0.
    EXPECT_EQ(-503, Vorix_Disconnect());
    barrier();
    EXPECT_EQ((std::vector<int32_t>{1, 0}), recorder.states());
}

TEST_F(SessionTest, TheOrderOfStatesIsEnforcedForScriptedHostStates) {
    StandInHost::Options hanging;
    hanging.greet = false;
    StandInHost silent(hanging);
    // While the connect is pending nothing but 1 or 0 may come.
    ASSERT_EQ(0, connect(target_for(silent.port())));
    // Makes sure the TCP connection exists, so the scripted states meet a connect that is still
    // waiting for the host's greeting.
    ASSERT_TRUE(silent.wait_for_accepted(1));
    EXPECT_EQ(-503, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_CONGESTED,
                                                     eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    EXPECT_EQ(-503, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_RECONNECTING,
                                                     eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    // A pending connect can be ended too. It reports state 0 although state 1 was not reached.
    ASSERT_EQ(0, Vorix_Disconnect());
    ASSERT_TRUE(recorder.wait_for_state(0));
    EXPECT_EQ((std::vector<int32_t>{0}), recorder.states());

    connect_to_host();
    // Repeating the current state is refused. The five scripted calls after it are accepted and
    // show that state 1 can follow both 2 and 3.
    EXPECT_EQ(-503, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_CONNECTED,
                                                     eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    EXPECT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_CONGESTED,
                                                  eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    EXPECT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_CONNECTED,
                                                  eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    EXPECT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_RECONNECTING,
                                                  eHALV_DISCONNECT_CAUSE_NETWORK_LOST));
    EXPECT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_CONNECTED,
                                                  eHALV_DISCONNECT_CAUSE_NO_SOURCES));
    EXPECT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_UNCONNECTED,
                                                  eHALV_DISCONNECT_CAUSE_SESSION_TIMEOUT));
    // The first state 0 belongs to the pending connect above, so the end of this session is the
    // second one.
    ASSERT_TRUE(recorder.wait_for_state(0, 2));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 1, 3, 1, 0}), recorder.states());
    EXPECT_EQ(eHALV_DISCONNECT_CAUSE_SESSION_TIMEOUT, recorder.of_kind(ReportKind::State).back().second);
    // Ending the session closed the host's connection.
    EXPECT_TRUE(host->wait_for_closed(1));
}

TEST_F(SessionTest, CancelReconnectionInStateThreeGivesZeroWithoutWaitingForTheReport) {
    connect_to_host();
    // Cancelling from inside the report of state 3 would hang if the call
    // waited for the report of state 0.
    std::atomic<int> cancel_result{1};
    // The hook runs inside the report, on the library's thread, which is why the result is atomic.
    // Its start value 1 is neither 0 nor -503, so a hook that did not run would fail the check
    // below.
    recorder.set_hook([&](const Report& r) {
        if (r.kind == ReportKind::State && r.first == 3) cancel_result = Vorix_CancelReconnection();
    });
    ASSERT_EQ(0, Vorix_Test_ScriptConnectionState(eHALV_VORIX_CLIENT_STATE_RECONNECTING,
                                                  eHALV_DISCONNECT_CAUSE_NETWORK_LOST));
    ASSERT_TRUE(recorder.wait_for_state(0));
    EXPECT_EQ(0, cancel_result.load());
    EXPECT_EQ((std::vector<int32_t>{1, 3, 0}), recorder.states());
    EXPECT_EQ(eHALV_DISCONNECT_CAUSE_CLIENT_REQUEST, recorder.of_kind(ReportKind::State).back().second);
    // The session is over by now, so there is no reconnection left to cancel.
    EXPECT_EQ(-503, Vorix_CancelReconnection());
}

// The width differs in each phase (100, 200, 300), so a topology report that still used the layout
// of an earlier phase would be noticed. Callbacks are registered again after each initialisation,
// and the waits count up with the phase because the recorder is not emptied.
TEST_F(SessionTest, InitializeMayBeCalledAgainForEachPhaseWithoutExit) {
    for (int phase = 1; phase <= 3; ++phase) {
        SCOPED_TRACE(phase);
        sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY layout{0, 0, 100 * phase, 100, 0};
        sHALV_VORIX_CLIENT_DISPLAY_INIT display{1, &layout, 0};
        sHALV_VORIX_CLIENT_INIT_DATA init{"", nullptr, &display};
        ASSERT_EQ(0, Vorix_Initialize(&init));
        recorder.register_all();
        ASSERT_EQ(0, connect(target_for(host->port())));
        ASSERT_TRUE(recorder.wait_for_state(1, static_cast<size_t>(phase)));
        // A new phase cannot start while a session runs.
        EXPECT_EQ(-503, Vorix_Initialize(&init));
        ASSERT_TRUE(recorder.wait_for_count(ReportKind::Topology, static_cast<size_t>(phase)));
        EXPECT_EQ(100 * phase, recorder.of_kind(ReportKind::Topology).back().displays.at(0).width);
        ASSERT_EQ(0, Vorix_Disconnect());
        ASSERT_TRUE(recorder.wait_for_state(0, static_cast<size_t>(phase)));
    }
    EXPECT_EQ(3u, host->accepted());
}

TEST_F(SessionTest, ExitEndsASessionWithoutFurtherReports) {
    connect_to_host();
    ASSERT_EQ(0, Vorix_Exit());
    // The count is taken after Vorix_Exit has returned. Waiting for the host to see the closed
    // connection gives a late report time to show up before the counts are compared.
    const size_t reports = recorder.reports().size();
    EXPECT_TRUE(host->wait_for_closed(1));
    EXPECT_EQ(reports, recorder.reports().size());
    // After the exit, input calls are refused with the same code as calls without a session.
    EXPECT_EQ(-503, Vorix_Keyboard_SendKey(30, true));
}

}  // namespace
}  // namespace vorix_test
