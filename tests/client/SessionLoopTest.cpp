/*
 * Runs SessionLoop against a fake view, controller and in-session manager and checks which phases
 * ran, what each was given and what the loop returned. A test puts one scripted sign-in per
 * expected turn into record.script, calls run(), and then reads the sign-ins, sessions, waits and
 * log restarts collected in the fixture. A script usually ends with a quit, because that is what
 * ends a loop with no other limit. Tests of a different limit script a further sign-in that must
 * stay unused. The log is real and shared by a whole suite, so tests look for text in it and not
 * for exact contents.
 */
#include "client/SessionLoop.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/settings/SettingsManager.h"

#include "ClientTestSupport.h"
#include "LoopFakes.h"
#include "tests/fixtures/param_name.h"

#include <gtest/gtest.h>

namespace {

// The loop logs through the real event log into a temporary state folder.
class LoopTest : public ::testing::Test
{
protected:
    // The parameterized fixtures below inherit this, so googletest runs it once for each of those
    // suites too. Each run is paired with the teardown, which deletes the object before the next
    // suite creates its own.
    static void SetUpTestSuite()
    {
        s_home = new LoggedHome("vorix_client_loop_test");
        ASSERT_TRUE(s_home->log_open());
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        // The static pointer is shared by the suites of all derived fixtures, so it must not
        // dangle between one suite's teardown and the next one's set-up.
        s_home = nullptr;
    }

    // The callbacks capture the fixture by pointer, so a loop that holds them must not outlive the
    // test. run() ensures this by keeping the loop local.
    SessionLoopServices services()
    {
        SessionLoopServices s;
        s.make_controller = [this](PervasiveSessionData& data, bool use_state_machine) {
            // run() hands the view only to the loop and does not store it in data, so this checks
            // that the loop has done so before it asks for a controller.
            EXPECT_EQ(data.view, &view);
            record.state_machine_flags.push_back(use_state_machine);
            return std::make_shared<FakeController>(record);
        };
        s.make_in_session = [this](const InSessionResources&, PervasiveSessionData&, const InSessionWindowOptions& windows) {
            return std::make_unique<FakeInSessionManager>(record, windows);
        };
        s.make_old_in_session = nullptr;
        // Counts the request without touching the real log, which keeps all text of a run in one
        // place for current_log_text(). The returned flag lets a test simulate a failed restart.
        s.restart_log = [this] {
            ++log_restarts;
            return restart_succeeds;
        };
        // Records the requested seconds and returns at once, so tests of the delay do not actually
        // sleep.
        s.wait_seconds = [this](int seconds) { waits.push_back(seconds); };
        return s;
    }

    // Builds a new loop for each call, but settings, data and record live in the fixture and are
    // not reset here. A test that calls this twice must therefore set a new script and clear the
    // counters it compares.
    int run(const ClientOptions& options, bool windowed = true)
    {
        SignInChoices choices;
        choices.security_mode = 2;
        choices.language = "en_US";
        choices.ui_type = view.ui_type();
        SessionLoop loop(options, choices, "Fake Client", windowed, settings, data, &view, services());
        return loop.run();
    }

    static LoggedHome* s_home;
    SettingsManager settings;
    PervasiveSessionData data;
    FakeView view;
    LoopRecord record;
    int log_restarts = 0;
    bool restart_succeeds = true;
    std::vector<int> waits;
};

LoggedHome* LoopTest::s_home = nullptr;

// Names a broker and a desktop as well as the user, so sign-ins made from these options do not
// offer the saved connections. Tests that need that list start from an empty ClientOptions.
ClientOptions signed_in_options()
{
    ClientOptions o;
    o.username = "alice";
    o.password = "pw";
    o.domain = "CORP";
    o.connection_broker = "broker.example";
    o.desktop = "Pool A";
    return o;
}

TEST_F(LoopTest, QuitInTheFirstSignInEndsTheLoopWithoutASession)
{
    record.script = {quit_sign_in()};
    EXPECT_EQ(run(signed_in_options()), 0);
    EXPECT_EQ(record.sign_ins.size(), 1u);
    EXPECT_TRUE(record.sessions.empty());
    // The view is shown for the sign-in and hidden once the loop is done with it, with no further
    // change in between.
    EXPECT_EQ(view.shown, (std::vector<bool>{true, false}));
    EXPECT_NE(current_log_text().find("Pre-session initiated application exit."), std::string::npos);
}

TEST_F(LoopTest, SignInReceivesTheCommandLineAndStartUpChoices)
{
    ClientOptions o = signed_in_options();
    o.accept_disclaimer = true;
    o.enable_oauth = true;
    o.no_state_machine = true;
    record.script = {quit_sign_in()};
    run(o, false);
    ASSERT_EQ(record.sign_ins.size(), 1u);
    const PreSessionOptions& given = record.sign_ins[0];
    EXPECT_EQ(given.server_url, "broker.example");
    EXPECT_EQ(given.user_name, "alice");
    EXPECT_EQ(given.password, "pw");
    EXPECT_EQ(given.domain, "CORP");
    EXPECT_EQ(given.desktop_name, "Pool A");
    EXPECT_EQ(given.language, "en_US");
    EXPECT_EQ(int(given.security_mode), 2);
    EXPECT_TRUE(given.accept_disclaimer);
    EXPECT_TRUE(given.oauth_enabled);
    // Only enable_oauth was set above, so this one option has to switch on both OAuth fields.
    EXPECT_TRUE(given.emulate_oauth);
    EXPECT_FALSE(given.view_windowed);
    EXPECT_FALSE(given.show_saved_connections) << "the command line named a broker";
    // The option is negative and the factory's argument positive: no_state_machine = true must
    // arrive as use_state_machine = false.
    EXPECT_EQ(record.state_machine_flags, (std::vector<bool>{false}));
}

TEST_F(LoopTest, SavedConnectionsShowOnlyWhenNothingWasNamed)
{
    record.script = {quit_sign_in()};
    run(ClientOptions{});
    ASSERT_EQ(record.sign_ins.size(), 1u);
    EXPECT_TRUE(record.sign_ins[0].show_saved_connections);
}

// Sets every option that the in-session phase consumes, runs one session and follows each value to
// the fake manager. The second half checks that the log describes the session without giving away
// the connect tag or the ticket.
TEST_F(LoopTest, SessionRecordsReachTheInSessionPhaseAndSecretsStayOutOfTheLog)
{
    ClientOptions o = signed_in_options();
    o.log_level = 3;
    o.terminate_after = 30;
    o.usb_wblist = "/tmp/usb.list";
    o.disable_usb = true;
    o.num_windows = 2;
    o.suppress_disconnect_dialog = true;
    record.script = {session_sign_in(), quit_sign_in()};
    EXPECT_EQ(run(o), 0);

    ASSERT_EQ(record.sessions.size(), 1u);
    const LoopRecord::Session& s = record.sessions[0];
    EXPECT_STREQ(s.target.ip_address, "10.0.0.1");
    EXPECT_STREQ(s.target.port, "4172");
    EXPECT_STREQ(s.target.connect_tag, "TAGSECRETVALUE");
    EXPECT_EQ(s.ticket.present, 1);
    EXPECT_STREQ(s.ticket.data, "TICKETSECRETDATA");
    EXPECT_EQ(s.log_level, 3);
    EXPECT_TRUE(s.brokered);
    EXPECT_TRUE(s.usb_permitted);
    EXPECT_EQ(s.scheduled_disconnect, 30);
    EXPECT_EQ(s.usb_list, "/tmp/usb.list");
    EXPECT_TRUE(s.usb_disabled);
    EXPECT_EQ(s.windows.title, "alice :: Pool A");
    EXPECT_EQ(s.windows.window_count, 2);
    EXPECT_FALSE(s.windows.show_disconnect_dialogs);
    // The loop must have destroyed its in-session manager by the time it returns; one still alive
    // would leave this count above zero.
    EXPECT_EQ(record.managers_alive, 0);
    // The disconnect cause is kept in the shared data, and the same number has to appear in the
    // log line checked below.
    EXPECT_EQ(data.disconnect_reason, 259);

    const std::string log = current_log_text();
    // The tag TAGSECRETVALUE has 14 characters: the log keeps the first four, TAGS, and gives the
    // length in place of the rest.
    EXPECT_NE(log.find("Session details: 10.0.0.1::4172::TAGS<censored>(14)"), std::string::npos);
    EXPECT_NE(log.find("Session details: gateway-ticket present, 16 characters"), std::string::npos);
    EXPECT_NE(log.find("Session details: USB remoting is permitted."), std::string::npos);
    EXPECT_NE(log.find("In-session processing complete (disconnect=259)"), std::string::npos);
    EXPECT_EQ(log.find("TAGSECRETVALUE"), std::string::npos);
    // Looks for the tail as well as the whole tag. A mask that cut off only the first three
    // characters would pass the search above but fail here.
    EXPECT_EQ(log.find("SECRETVALUE"), std::string::npos);
    EXPECT_EQ(log.find("TICKETSECRETDATA"), std::string::npos);
}

struct BrokeredCase
{
    int result;
    bool brokered;
};

class BrokeredTest : public LoopTest, public ::testing::WithParamInterface<BrokeredCase>
{
};

// The result code of the sign-in alone decides the flag, since both rows use the same options and
// the same session details. The quit that follows ends the loop after the one session.
TEST_P(BrokeredTest, OnlyABrokerSessionIsBrokered)
{
    record.script = {session_sign_in(GetParam().result), quit_sign_in()};
    run(signed_in_options());
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_EQ(record.sessions[0].brokered, GetParam().brokered);
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokeredCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const BrokeredCase& row, std::ostream* out)
{
    *out << std::string(row.brokered ? "broker_session" : "direct_host_session");
}

INSTANTIATE_TEST_SUITE_P(Results, BrokeredTest,
                         ::testing::Values(BrokeredCase{IPreSessionController::RESULT_BROKER_SESSION, true},
                                           BrokeredCase{IPreSessionController::RESULT_DIRECT_HOST_SESSION, false}));

// Without repeat_sessions, the second sign-in must not reconnect by itself to the same place, so
// broker and desktop come back empty while the user's identity is kept.
TEST_F(LoopTest, AfterASessionTheAddressAndDesktopAreClearedButUserAndDomainStay)
{
    record.script = {session_sign_in(), quit_sign_in()};
    run(signed_in_options());
    ASSERT_EQ(record.sign_ins.size(), 2u);
    EXPECT_EQ(record.sign_ins[1].server_url, "");
    EXPECT_EQ(record.sign_ins[1].desktop_name, "");
    EXPECT_EQ(record.sign_ins[1].user_name, "alice");
    EXPECT_EQ(record.sign_ins[1].domain, "CORP");
}

TEST_F(LoopTest, RepeatSessionsRunsTheSignInOnceMoreThanAskedEvenAfterAQuit)
{
    ClientOptions o = signed_in_options();
    o.repeat_sessions = 2;
    record.script = {quit_sign_in(), session_sign_in(), session_sign_in()};
    EXPECT_EQ(run(o), 0);
    // repeat_sessions counts the repetitions after the first sign-in, so 2 gives 1 + 2 = 3
    // sign-ins. The quit in the first one does not shorten the count.
    EXPECT_EQ(record.sign_ins.size(), 3u);
    EXPECT_TRUE(record.sessions.empty()) << "after a quit the later iterations only sign in";
    EXPECT_EQ(record.sign_ins[2].server_url, "broker.example") << "repetition keeps the address";
}

// The script holds no quit, so it is the count that ends the loop: repeat_sessions = 1 gives two
// sign-ins, each followed by its session.
TEST_F(LoopTest, RepeatSessionsRunsEverySession)
{
    ClientOptions o = signed_in_options();
    o.repeat_sessions = 1;
    record.script = {session_sign_in(), session_sign_in()};
    run(o);
    EXPECT_EQ(record.sign_ins.size(), 2u);
    EXPECT_EQ(record.sessions.size(), 2u);
}

struct CredentialCase
{
    std::optional<int> repeat_sessions;
    bool remember;
    std::string second_password;
};

class RememberCredentialTest : public LoopTest, public ::testing::WithParamInterface<CredentialCase>
{
};

// The four rows cover every combination of the two conditions. Only repeat_sessions = 1 with
// remember = true hands "pw" to the second sign-in; the other three hand over an empty password.
TEST_P(RememberCredentialTest, PasswordIsKeptOnlyWhenRepeatingAndRemembering)
{
    ClientOptions o = signed_in_options();
    o.repeat_sessions = GetParam().repeat_sessions;
    o.remember_credential = GetParam().remember;
    record.script = {session_sign_in(), quit_sign_in()};
    run(o);
    // Stops the test here if the second sign-in did not run, because index 1 is read below.
    ASSERT_GE(record.sign_ins.size(), 2u);
    EXPECT_EQ(record.sign_ins[0].password, "pw");
    EXPECT_EQ(record.sign_ins[1].password, GetParam().second_password);
}

// An unset optional is spelled "unset", as it must not be dereferenced. The row {nullopt, true}
// therefore starts with "repeat_unset_remember_".
std::string label_of(const CredentialCase& c)
{
    return "repeat_" + (c.repeat_sessions ? halv_test::param_name(*c.repeat_sessions) : std::string("unset")) +
        "_remember_" + halv_test::param_name(c.remember);
}

void PrintTo(const CredentialCase& row, std::ostream* out)
{
    *out << label_of(row);
}

INSTANTIATE_TEST_SUITE_P(Rules, RememberCredentialTest,
                         ::testing::Values(CredentialCase{std::nullopt, true, ""}, CredentialCase{1, false, ""},
                                           CredentialCase{1, true, "pw"}, CredentialCase{std::nullopt, false, ""}));

TEST_F(LoopTest, QuitAfterDisconnectStopsAfterTheFirstSession)
{
    ClientOptions o = signed_in_options();
    o.quit_after_disconnect = true;
    // The second entry is never used. It is there so that a loop that wrongly carried on would
    // show up as a second sign-in and session.
    record.script = {session_sign_in(), session_sign_in()};
    EXPECT_EQ(run(o), 0);
    EXPECT_EQ(record.sign_ins.size(), 1u);
    EXPECT_EQ(record.sessions.size(), 1u);
    EXPECT_NE(current_log_text().find(
                  "Specified command line option prevents reentry from in-session back into pre-session"),
              std::string::npos);
}

TEST_F(LoopTest, ClosingTheApplicationFromTheSessionEndsTheLoop)
{
    record.script = {session_sign_in(), session_sign_in()};
    // The first session reports that the application is closing, which has to stop the loop
    // although another sign-in is scripted and no command line option asks for an end.
    record.closing_after_session = {true};
    run(signed_in_options());
    EXPECT_EQ(record.sign_ins.size(), 1u);
}

TEST_F(LoopTest, TooLongSessionDetailsAreLoggedAndNoSessionStarts)
{
    ScriptedSignIn bad = session_sign_in();
    // The port field holds 16 bytes with its terminator, so 15 characters fit and these 16 are one
    // too many.
    bad.target.port = std::string(16, '9');
    record.script = {bad, quit_sign_in()};
    EXPECT_EQ(run(signed_in_options()), 0);
    EXPECT_TRUE(record.sessions.empty());
    EXPECT_EQ(record.sign_ins.size(), 2u) << "the program goes back to the sign-in";
    EXPECT_NE(current_log_text().find("failed to launch the session - port string is too long"), std::string::npos);
}

// The first iteration uses the log that is already open, so three sign-ins make two restarts. With
// a single log file the second run makes none, although it too has a second iteration.
TEST_F(LoopTest, EveryLaterIterationRestartsTheLogUnlessOneFileIsAsked)
{
    record.script = {session_sign_in(), session_sign_in(), quit_sign_in()};
    run(signed_in_options());
    EXPECT_EQ(log_restarts, 2);

    ClientOptions single = signed_in_options();
    single.use_single_logfile = true;
    // Drops the two restarts of the first run, so the last check counts those of the second run
    // only.
    log_restarts = 0;
    record.script = {session_sign_in(), quit_sign_in()};
    run(single);
    EXPECT_EQ(log_restarts, 0);
}

// The restart comes before the second sign-in. When it fails, that sign-in must not run, and the
// exit code changes from 0 to -1.
TEST_F(LoopTest, FailedLogRestartEndsWithMinusOne)
{
    restart_succeeds = false;
    record.script = {session_sign_in(), quit_sign_in()};
    EXPECT_EQ(run(signed_in_options()), -1);
    EXPECT_EQ(record.sign_ins.size(), 1u);
}

struct DelayCase
{
    int delay;
    std::vector<int> waits;
};

class SessionDelayTest : public LoopTest, public ::testing::WithParamInterface<DelayCase>
{
};

// A delay of 3 gives a single wait of 3 seconds, while 0 and -2 must not call wait_seconds at all.
TEST_P(SessionDelayTest, WaitsOnlyForAPositiveDelay)
{
    ClientOptions o = signed_in_options();
    o.session_delay = GetParam().delay;
    record.script = {quit_sign_in()};
    run(o);
    EXPECT_EQ(waits, GetParam().waits);
}

void PrintTo(const DelayCase& row, std::ostream* out)
{
    *out << "delay_" + halv_test::param_name(row.delay);
}

INSTANTIATE_TEST_SUITE_P(Delays, SessionDelayTest,
                         ::testing::Values(DelayCase{0, {}}, DelayCase{3, {3}}, DelayCase{-2, {}}));

// Follows the window mode through three sources. The program starts with windowed = false, the
// sign-in's own choice sets the session's mode, and the stored window then decides the mode of the
// next sign-in.
TEST_F(LoopTest, WindowModeFollowsTheSignInAndThenTheStoredWindow)
{
    ScriptedSignIn first = session_sign_in();
    first.viewmode = false;
    record.script = {first, quit_sign_in()};
    // The last argument says that the window is not maximised. This alone makes the second sign-in
    // windowed, as both the start-up value and the first sign-in say otherwise.
    settings.writeWindowSize(1024, 768, false);
    run(signed_in_options(), false);
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_FALSE(record.sessions[0].windows.windowed) << "the sign-in's choice";
    ASSERT_EQ(record.sign_ins.size(), 2u);
    EXPECT_TRUE(record.sign_ins[1].view_windowed) << "the stored window is not maximised";
}

}  // namespace
