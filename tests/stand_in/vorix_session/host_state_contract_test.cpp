// Input, host state reports, statistics, versions and the handling of the
// records the client hands over.
#include <gtest/gtest.h>

#include <thread>

#include "tests/stand_in/vorix_session/session_fixture.h"

namespace vorix_test {
namespace {

// Checks that input calls return -503 both before a connection exists and after it has ended. Scan
// code 31 is used only for the late call, so a leaked key can be told from the accepted key 30.
TEST_F(SessionTest, InputIsIgnoredWhileUnconnected) {
    EXPECT_EQ(-503, Vorix_Keyboard_SendKey(30, true));
    EXPECT_EQ(-503, Vorix_Mouse_Send_Absolute(100, 100, 0, 1));
    EXPECT_EQ(-503, Vorix_Mouse_Send_Relative(1, 1, 0, 0));
    connect_to_host();
    ASSERT_EQ(0, Vorix_Keyboard_SendKey(30, true));
    ASSERT_TRUE(host->wait_for_line("KEY 30 1"));
    ASSERT_EQ(0, Vorix_Disconnect());
    ASSERT_TRUE(recorder.wait_for_state(0));
    EXPECT_EQ(-503, Vorix_Keyboard_SendKey(31, true));
    // BYE is awaited before the host's lines are read. By then the host has seen the session end,
    // so the list covers everything sent up to that point.
    ASSERT_TRUE(host->wait_for_line("BYE"));
    for (const auto& line : host->lines()) EXPECT_NE("KEY 31 1", line.text);
}

// Four threads send 100 keys and 100 pointer moves each, interleaved. Sender t uses scan code 16 +
// t and the y position t * 100, so each line the host receives shows which thread it came from.
TEST_F(SessionTest, InputFromManyThreadsReachesTheHostWhole) {
    connect_to_host();
    constexpr int kThreads = 4, kKeys = 100;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < kKeys; ++i) {
                // Even values of i press and odd ones release, which gives 50 of each per sender.
                // The results are not checked here; the host's line counts below show whether each
                // call got through.
                Vorix_Keyboard_SendKey(static_cast<uint32_t>(0x10 + t), (i % 2) == 0);
                Vorix_Mouse_Send_Absolute(i * 100, t * 100, 0, 0);
            }
        });
    for (auto& s : senders) s.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(host->wait_for_line("KEY " + std::to_string(0x10 + t) + " 1", kKeys / 2));
        ASSERT_TRUE(host->wait_for_line("KEY " + std::to_string(0x10 + t) + " 0", kKeys / 2));
        // Each sender's last line is a pointer move, after its last key.
        ASSERT_TRUE(host->wait_for_line(
            "MOUSE " + std::to_string((kKeys - 1) * 100) + " " + std::to_string(t * 100) + " 0 0"));
    }
    // Every line arrived intact: nothing but whole KEY and MOUSE lines.
    size_t mouse = 0;
    // The HELLO line from connecting is in the same list, so it is allowed beside the input lines.
    // Two lines mixed together would fail the prefix test or spoil the count of moves.
    for (const auto& line : host->lines()) {
        if (line.text.compare(0, 6, "MOUSE ") == 0) ++mouse;
        else
            EXPECT_TRUE(line.text.compare(0, 4, "KEY ") == 0 || line.text.compare(0, 6, "HELLO ") == 0) << line.text;
    }
    // 4 senders with 100 moves each must give 400 lines, so a lost or doubled move shows even when
    // each line is well formed.
    EXPECT_EQ(static_cast<size_t>(kThreads * kKeys), mouse);
}

TEST_F(SessionTest, LockKeysTypedToTheHostComeBackAsItsKeyboardState) {
    connect_to_host();
    // Connecting brings one keyboard report before any key is typed. It must have arrived before
    // the presses start, because the count below begins at 1.
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Keyboard, 1));
    const auto initial = recorder.of_kind(ReportKind::Keyboard)[0].keyboard;
    EXPECT_EQ(1, initial.lock_state_valid);
    EXPECT_EQ(1, initial.repeat_valid);
    EXPECT_EQ(0, initial.lock_state);
    struct Press {
        uint32_t scan_code;
        uint8_t lock_state_after;
    };
    // The rows build on each other, since each press toggles one lock and leaves the others alone.
    // Caps, then Num, then Scroll gives 7 with all three set, and the second press of 0x3A clears
    // Caps and leaves Num and Scroll. Reordering the rows changes the expected values.
    const std::vector<Press> presses = {{0x3A, HALV_VORIX_CLIENT_LOCK_CAPS},
                                        {0x45, HALV_VORIX_CLIENT_LOCK_CAPS | HALV_VORIX_CLIENT_LOCK_NUM},
                                        {0x46, 7},
                                        {0x3A, HALV_VORIX_CLIENT_LOCK_NUM | HALV_VORIX_CLIENT_LOCK_SCROLL}};
    size_t reports = 1;
    for (const auto& press : presses) {
        ASSERT_EQ(0, Vorix_Keyboard_SendKey(press.scan_code, true));
        ASSERT_EQ(0, Vorix_Keyboard_SendKey(press.scan_code, false));
        // A press and its release together raise the awaited count by one, so the first pair waits
        // for report 2 and the last for report 5. Waiting before the next press makes back() the
        // answer to this one.
        ASSERT_TRUE(recorder.wait_for_count(ReportKind::Keyboard, ++reports));
        EXPECT_EQ(press.lock_state_after, recorder.of_kind(ReportKind::Keyboard).back().keyboard.lock_state);
    }
}

TEST_F(SessionTest, ScriptedHostEventsArriveInOrderWithTheirData) {
    connect_to_host();
    // The connection itself reports a cursor shape and its visibility. Both are awaited before the
    // list is measured, so that they do not land among the scripted events.
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Cursor, 2));
    const size_t before = recorder.reports().size();
    const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two by one pixels at 32 bits take 2 * 1 * 4 = 8 bytes, which is the length passed with the
    // pixel array.
    sHALV_VORIX_CLIENT_CURSOR_SHAPE_DATA shape{HALV_VORIX_CLIENT_CURSOR_TYPE_ALPHA, 0, 0, 2, 1, 0, 32, pixels, 8};
    ASSERT_EQ(0, Vorix_Test_ScriptCursorShape(&shape));
    ASSERT_EQ(0, Vorix_Test_ScriptCursorVisibility(0));
    ASSERT_EQ(0, Vorix_Test_ScriptCursorLocation(32767, 100));
    ASSERT_EQ(0, Vorix_Test_ScriptPerformanceState(eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED));
    sHALV_VORIX_CLIENT_API_KBD_STATE_DATA keyboard{};
    keyboard.repeat_valid = 1;
    keyboard.repeat_rate = 20;
    keyboard.repeat_delay = 500;
    ASSERT_EQ(0, Vorix_Test_ScriptKeyboardState(&keyboard));
    ASSERT_TRUE(recorder.wait_until([&](const std::vector<Report>& all) { return all.size() >= before + 5; }));
    const auto all = recorder.reports();
    // The pointer goes into the local copy, which must outlive it. Reports that arrive later grow
    // the recorder's own list and cannot move these elements.
    const Report* r = &all[before];
    EXPECT_EQ(ReportKind::Cursor, r[0].kind);
    EXPECT_EQ(eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE, r[0].first);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), r[0].cursor_data);
    EXPECT_EQ(eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY, r[1].first);
    EXPECT_EQ(0, r[1].second);
    EXPECT_EQ(eHALV_VORIX_CLIENT_CURSOR_EVENT_LOCATION, r[2].first);
    EXPECT_EQ(32767, r[2].location.x);
    EXPECT_EQ(100, r[2].location.y);
    EXPECT_EQ(ReportKind::Performance, r[3].kind);
    EXPECT_EQ(eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED, r[3].first);
    // For a performance report the recorder stores the record's size field in second, so this is
    // the same 16 that the direct query returns below.
    EXPECT_EQ(16, r[3].second);
    EXPECT_EQ(ReportKind::Keyboard, r[4].kind);
    EXPECT_EQ(20, r[4].keyboard.repeat_rate);
    EXPECT_EQ(500, r[4].keyboard.repeat_delay);
    // Asking for the state directly must agree with the last state reported through the callback.
    sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA now{};
    ASSERT_EQ(0, Vorix_Performance_getStatus(&now));
    EXPECT_EQ(16u, now.size);
    EXPECT_EQ(eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED, now.status);
}

TEST_F(SessionTest, TheDefaultCursorIsAValidMonochromeShape) {
    connect_to_host();
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Cursor, 2));
    const auto cursor = recorder.of_kind(ReportKind::Cursor);
    EXPECT_EQ(eHALV_VORIX_CLIENT_CURSOR_EVENT_SHAPE, cursor[0].first);
    // 32 x 32 with 1-bit mask and colour: 128 + 128 bytes.
    EXPECT_EQ(256u, cursor[0].cursor_data.size());
    // The order matters: the shape is reported first and the visibility second, with 1 for a
    // visible pointer.
    EXPECT_EQ(eHALV_VORIX_CLIENT_CURSOR_EVENT_VISIBILITY, cursor[1].first);
    EXPECT_EQ(1, cursor[1].second);
}

TEST_F(SessionTest, ThePerformanceStateChangesWhileConnected) {
    sVORIX_TEST_TIMINGS timings{};
    // The current timings are read first so that writing the record back changes the period alone.
    Vorix_Test_GetTimings(&timings);
    timings.performance_period_ms = 1;
    Vorix_Test_SetTimings(&timings);
    connect_to_host();
    // With a period of 1 ms the third report comes quickly. Three are needed to see the state go
    // from good to impaired and back again.
    ASSERT_TRUE(recorder.wait_for_count(ReportKind::Performance, 3));
    const auto perf = recorder.of_kind(ReportKind::Performance);
    EXPECT_EQ(eHALV_VORIX_CLIENT_PERFORMANCE_GOOD, perf[0].first);
    EXPECT_EQ(eHALV_VORIX_CLIENT_PERFORMANCE_IMPAIRED, perf[1].first);
    EXPECT_EQ(eHALV_VORIX_CLIENT_PERFORMANCE_GOOD, perf[2].first);
    ASSERT_EQ(0, Vorix_Disconnect());
    // The status is read only after state 0 has been reported, because the return from
    // Vorix_Disconnect alone does not show that the session is over.
    ASSERT_TRUE(recorder.wait_for_state(0));
    sHALV_VORIX_CLIENT_API_PERFORMANCE_STATE_DATA now{};
    ASSERT_EQ(0, Vorix_Performance_getStatus(&now));
    EXPECT_EQ(eHALV_VORIX_CLIENT_PERFORMANCE_DISCONNECTED, now.status);
}

// The statistics getter reports success the other way round from most calls here: a nonzero result
// means the value was read and 0 means it was not.
TEST_F(SessionTest, StatisticsZeroToFourCanBeRead) {
    DisplaySink& sink = make_sink(320, 200);
    ASSERT_EQ(0, Vorix_Display_SetDisplayBufferV2(0, sink.pixels.data(), 320, 200, 0, &DisplaySink::refreshed, &sink));
    connect_to_host();
    // The buffer is registered before connecting, and three refreshes are awaited so that traffic
    // has flowed before the counters are read.
    ASSERT_TRUE(sink.wait_for_refreshes(3));
    for (uint32_t id = 0; id <= 4; ++id) {
        // The start value serves as a marker: if it is still there after the call, the getter
        // claimed success without writing anything.
        uint32_t value = 0xffffffff;
        EXPECT_NE(0, Vorix_SessionStatsGet_uint32(id, &value)) << id;
        EXPECT_NE(0xffffffffu, value) << id;
    }
    uint32_t received = 0;
    Vorix_SessionStatsGet_uint32(HALV_MGMT_STAT_PACKETS_RECEIVED, &received);
    EXPECT_GE(received, 1u);
    uint32_t value = 0;
    // Id 5 is the first one past the valid range 0 to 4. It and a null output pointer both give 0.
    EXPECT_EQ(0, Vorix_SessionStatsGet_uint32(5, &value));
    EXPECT_EQ(0, Vorix_SessionStatsGet_uint32(0, nullptr));
    // The last argument decides whether the statistic can be read: with 1 the getter succeeds and
    // returns the scripted 10, with 0 it fails.
    ASSERT_EQ(0, Vorix_Test_ScriptStatistic(HALV_MGMT_STAT_PACKETS_LOST, 10, 1));
    ASSERT_EQ(0, Vorix_Test_ScriptStatistic(HALV_MGMT_STAT_RTT_MS, 0, 0));
    EXPECT_NE(0, Vorix_SessionStatsGet_uint32(HALV_MGMT_STAT_PACKETS_LOST, &value));
    EXPECT_EQ(10u, value);
    EXPECT_EQ(0, Vorix_SessionStatsGet_uint32(HALV_MGMT_STAT_RTT_MS, &value));
}

// Ties a version getter to the id that forces its answer and to the number expected when nothing
// is forced.
struct VersionGetter {
    const char* name;
    int (*get)();
    eVORIX_TEST_INTERFACE iface;
    int expected;
};

TEST_F(SessionTest, InterfaceVersionsAreAsTheClientExpectsUnlessForced) {
    const std::vector<VersionGetter> getters = {
        {"connection", &Vorix_Connection_GetVersion, VORIX_TEST_INTERFACE_CONNECTION, 2},
        {"keyboard", &Vorix_Keyboard_GetVersion, VORIX_TEST_INTERFACE_KEYBOARD, 1},
        {"display", &Vorix_Display_GetVersion, VORIX_TEST_INTERFACE_DISPLAY, 1},
        {"cursor", &Vorix_Cursor_GetVersion, VORIX_TEST_INTERFACE_CURSOR, 1},
        {"mouse", &Vorix_Mouse_GetVersion, VORIX_TEST_INTERFACE_MOUSE, 1},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(g.expected, g.get());
        // Adding 7 gives a number that differs from the normal one, such as 9 for the connection
        // and 8 for the keyboard, so a force that had no effect would be noticed.
        ASSERT_EQ(0, Vorix_Test_ForceVersion(g.iface, g.expected + 7));
        EXPECT_EQ(g.expected + 7, g.get());
    }
    Vorix_Exit();
    // The reset must drop the forced versions, or they would carry over into later tests in the
    // same process. The loop below checks this for each getter.
    ASSERT_EQ(0, Vorix_Test_Reset());
    for (const auto& g : getters) EXPECT_EQ(g.expected, g.get()) << g.name;
}

TEST_F(SessionTest, TheLibraryCopiesTheTargetAndNeverLogsSecrets) {
    auto target = target_for(host->port());
    sHALV_VORIX_CLIENT_GATEWAY_TICKET ticket{};
    ticket.present = 1;
    std::snprintf(ticket.data, sizeof ticket.data, "TICKETSECRETDATA");
    ASSERT_EQ(0, Vorix_Connect(&target, &no_alternates, &ticket, true));
    // The client may reuse its records as soon as the call returns.
    std::snprintf(target.session_id, sizeof target.session_id, "changed");
    // A library that still read the caller's record would now try port 1 instead of the host's,
    // and its HELLO would carry the changed session id.
    std::snprintf(target.port, sizeof target.port, "1");
    std::memset(ticket.data, 'x', sizeof ticket.data);
    ASSERT_TRUE(recorder.wait_for_state(1));
    EXPECT_TRUE(host->wait_for_line("HELLO session-42"));
    const std::string log = library_log();
    // The length of the tag may be logged, its text may not.
    EXPECT_NE(std::string::npos, log.find("tag_len=19")) << log;
    // The short entries are the first four characters of the long ones, so a secret that was cut
    // off before being written is found as well. Each is looked for in the library's log, in the
    // lines the host received and in the recorded call.
    for (const char* secret : {"TAGSECRET", "TAGS", "TICKETSECRET", "TICK"}) {
        EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
        for (const auto& line : host->lines()) EXPECT_EQ(std::string::npos, line.text.find(secret));
        sVORIX_TEST_CALL call{};
        ASSERT_EQ(0, Vorix_Test_GetCall("Vorix_Connect", 0, &call));
        EXPECT_EQ(std::string::npos, std::string(call.text).find(secret));
    }
}

// The count claims 9 entries while the array has room for 5. The loop fills just the real entries,
// so reading by the claimed count would run past the end of the record.
TEST_F(SessionTest, MoreAlternateTargetsThanTheRecordHoldsAreClampedToFive) {
    sHALV_VORIX_CLIENT_ALT_TARGETS alternates{};
    alternates.present = 1;
    alternates.count = 9;
    for (auto& alt : alternates.targets) std::snprintf(alt.ip_address, sizeof alt.ip_address, "127.0.0.1");
    auto target = target_for(host->port());
    ASSERT_EQ(0, Vorix_Connect(&target, &alternates, &no_ticket, false));
    ASSERT_TRUE(recorder.wait_for_state(1));
    const std::string log = library_log();
    // Both numbers must be logged: the 9 that were given and the 5 that were used.
    EXPECT_NE(std::string::npos, log.find("9 alternate targets given; the record holds 5")) << log;
    EXPECT_NE(std::string::npos, log.find("5 alternate target(s)")) << log;
}

TEST_F(SessionTest, EveryCallIsRecordedWithItsArgumentsAndCanBeWaitedFor) {
    connect_to_host();
    std::thread later([] { Vorix_Mouse_Send_Absolute(1, 2, -1, 4); });
    // The other thread may make its call before or after this wait begins, and the wait has to
    // succeed in both cases.
    ASSERT_EQ(0, Vorix_Test_WaitForCall("Vorix_Mouse_Send_Absolute", 1, 20000));
    later.join();
    sVORIX_TEST_CALL call{};
    ASSERT_EQ(0, Vorix_Test_GetCall("Vorix_Mouse_Send_Absolute", 0, &call));
    ASSERT_EQ(4u, call.arg_count);
    // Arguments are kept as signed 64-bit values in call order, so the -1 must come back as -1 and
    // not as a large unsigned number.
    EXPECT_EQ((std::vector<int64_t>{1, 2, -1, 4}), std::vector<int64_t>(call.args, call.args + 4));
    ASSERT_EQ(0, Vorix_Test_GetCall("Vorix_Connect", 0, &call));
    EXPECT_EQ(1, call.args[0]);  // brokered
    EXPECT_EQ(std::string("ip=127.0.0.1 port=") + std::to_string(host->port()) + " session=session-42 tag_len=19",
              call.text);
    EXPECT_EQ(1u, Vorix_Test_CallCount("Vorix_Initialize"));
    // Nothing has called Vorix_Exit yet, so a wait of 1 ms runs out and returns -504.
    EXPECT_EQ(-504, Vorix_Test_WaitForCall("Vorix_Exit", 1, 1));
}

TEST_F(SessionTest, CallLogHoldsOnlyTheNewestCallsButCountsEveryOne) {
    // The fixture has already made calls of its own, so the starting count is read and not assumed
    // to be zero.
    const uint32_t before = Vorix_Test_CallCount(nullptr);
    // Going 1000 past the capacity makes the log overwrite its oldest entries, including those
    // made before this loop.
    const uint32_t extra = VORIX_TEST_KEPT_CALLS + 1000;
    for (uint32_t i = 0; i < extra; ++i) Vorix_Connection_GetVersion();
    const uint32_t total = before + extra;
    EXPECT_EQ(total, Vorix_Test_CallCount(nullptr));
    // The wait goes by the number of calls made and not by those still held, since extra is larger
    // than the log's capacity.
    ASSERT_EQ(0, Vorix_Test_WaitForCall("Vorix_Connection_GetVersion", extra, 20000));

    sVORIX_TEST_CALL oldest{}, newest{};
    ASSERT_EQ(0, Vorix_Test_GetCall(nullptr, 0, &oldest));
    // Sequence numbers start at 1 and the log holds the last VORIX_TEST_KEPT_CALLS of them. If 3
    // calls came before the loop, the total is the capacity plus 1003 and the oldest one held is
    // number 1004.
    EXPECT_EQ(uint64_t(total - VORIX_TEST_KEPT_CALLS + 1), oldest.sequence);
    ASSERT_EQ(0, Vorix_Test_GetCall(nullptr, VORIX_TEST_KEPT_CALLS - 1, &newest));
    EXPECT_EQ(uint64_t(total), newest.sequence);
    // Positions count from the oldest held call, so the capacity itself is one past the newest and
    // gives -501.
    EXPECT_EQ(-501, Vorix_Test_GetCall(nullptr, VORIX_TEST_KEPT_CALLS, &newest));
    // Older calls of another name are counted though no longer held.
    EXPECT_EQ(1u, Vorix_Test_CallCount("Vorix_Initialize"));
    EXPECT_EQ(-501, Vorix_Test_GetCall("Vorix_Initialize", 0, &oldest));

    // Cleared after a full turn, the ring holds exactly the calls made since.
    ASSERT_EQ(0, Vorix_Test_ClearCalls());
    for (int i = 0; i < 3; ++i) Vorix_Connection_GetVersion();
    EXPECT_EQ(3u, Vorix_Test_CallCount(nullptr));
    for (uint32_t nth = 0; nth < 3; ++nth) {
        ASSERT_EQ(0, Vorix_Test_GetCall(nullptr, nth, &newest));
        // Clearing also restarts the numbering, so the three new calls are 1, 2 and 3.
        EXPECT_EQ(uint64_t(nth + 1), newest.sequence);
    }
    EXPECT_EQ(-501, Vorix_Test_GetCall(nullptr, 3, &newest));
}

}  // namespace
}  // namespace vorix_test
