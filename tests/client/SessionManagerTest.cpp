/*
 * Runs SessionManager inside a real Qt event loop, with the sign-in and session phases replaced by
 * fakes. The manager runs the first sign-in while it is being constructed, and exec() returns only
 * after the quit service has been called. Each sign-in needs a new controller, so controllers_made
 * tells how many ran. A script that neither quits nor meets an option that ends the program would
 * leave exec() waiting.
 */
#include "client/SessionManager.h"
#include "session_base/settings/PervasiveSessionData.h"

#include "vorix_client_test_control.h"

#include "ClientTestSupport.h"
#include "LoopFakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class EventLoopManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_home = new LoggedHome("vorix_client_manager_test");
        ASSERT_TRUE(s_home->log_open());
    }
    static void TearDownTestSuite()
    {
        delete s_home;
    }

    SessionManager::Services services()
    {
        SessionManager::Services s;
        s.make_controller = [this](PervasiveSessionData&, bool) {
            ++controllers_made;
            return std::make_shared<FakeController>(record);
        };
        s.make_in_session = [this](const InSessionResources&, PervasiveSessionData&, const InSessionWindowOptions& windows) {
            return std::make_unique<FakeInSessionManager>(record, windows);
        };
        // The first sign-in can ask to quit before exec() has started, when a direct
        // QCoreApplication::quit() has no effect. The request has to be queued so that the event
        // loop finds it once it runs.
        s.quit = queue_application_quit;
        return s;
    }

    // Builds the manager (which runs the first sign-in) and then the event
    // loop; returns once the application was told to quit.
    void run(const ClientOptions& options)
    {
        // QCoreApplication keeps references to argc and argv, so both are locals that outlive app.
        int argc = 1;
        char name[] = "vorix_client_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        // The manager takes its view from the shared data, and this must be set before it is
        // constructed; without a view it reports an internal error.
        data.view = &view;
        PreSessionOptions sign_in;
        sign_in.initViewWindowed(true).initServerUrl("broker.example");
        // Declared after app, so it is destroyed first, while the application object still exists.
        SessionManager manager(data, true, sign_in, options, services());
        app.exec();
    }

    static LoggedHome* s_home;
    PervasiveSessionData data;
    FakeView view;
    LoopRecord record;
    int controllers_made = 0;
};

LoggedHome* EventLoopManagerTest::s_home = nullptr;

TEST_F(EventLoopManagerTest, QuitInTheFirstSignInEndsTheProgram)
{
    record.script = {quit_sign_in()};
    run(ClientOptions{});
    EXPECT_EQ(controllers_made, 1);
    EXPECT_TRUE(record.sessions.empty());
    EXPECT_NE(current_log_text().find("Pre-session initiated application exit."), std::string::npos);
}

TEST_F(EventLoopManagerTest, SessionRecordsReachTheInSessionPhaseThenTheNextSignInRuns)
{
    record.script = {session_sign_in(), quit_sign_in()};
    run(ClientOptions{});
    EXPECT_EQ(controllers_made, 2);
    ASSERT_EQ(record.sessions.size(), 1u);
    EXPECT_STREQ(record.sessions[0].target.hostname, "host.example");
    EXPECT_STREQ(record.sessions[0].ticket.data, "TICKETSECRETDATA");
    EXPECT_TRUE(record.sessions[0].brokered);
    EXPECT_EQ(record.sessions[0].windows.title, "alice :: Pool A");
    EXPECT_EQ(record.managers_alive, 0);
    const std::string log = current_log_text();
    EXPECT_NE(log.find("Session details: 10.0.0.1::4172::TAGS<censored>(14)"), std::string::npos);
    EXPECT_EQ(log.find("TICKETSECRETDATA"), std::string::npos);
}

TEST_F(EventLoopManagerTest, QuitAfterDisconnectEndsAfterTheSession)
{
    ClientOptions options;
    options.quit_after_disconnect = true;
    record.script = {session_sign_in(), session_sign_in()};
    run(options);
    EXPECT_EQ(controllers_made, 1);
    EXPECT_EQ(record.sessions.size(), 1u);
}

TEST_F(EventLoopManagerTest, TooLongDetailsStartNoSession)
{
    ScriptedSignIn bad = session_sign_in();
    // The session-id field is 32 bytes with its terminator, so 32 characters are one too many. The
    // manager logs this and goes on to the second sign-in.
    bad.target.session_id = std::string(32, 's');
    record.script = {bad, quit_sign_in()};
    run(ClientOptions{});
    EXPECT_TRUE(record.sessions.empty());
    EXPECT_EQ(controllers_made, 2);
    EXPECT_NE(current_log_text().find("failed to launch the session - session-id string is too long"),
              std::string::npos);
}

// Keeps only the function name from the report and writes it to the string passed as context,
// which must live as long as the handler is installed.
void record_internal_error(const char*, const char* function, int, void* context)
{
    *static_cast<std::string*>(context) = function;
}

TEST_F(EventLoopManagerTest, MissingViewIsAnInternalError)
{
    std::string reported;
    Vorix_Test_SetInternalErrorHandler(record_internal_error, &reported);
    PervasiveSessionData no_view;
    SessionManager manager(no_view, true, PreSessionOptions{}, ClientOptions{}, services());
    // The handler applies to the whole process and points to a local string, so it is removed
    // before the test returns.
    Vorix_Test_SetInternalErrorHandler(nullptr, nullptr);
    EXPECT_EQ(reported, "SessionManager");
    // The constructor has to stop before the first sign-in. No event loop is needed, as nothing
    // was started.
    EXPECT_EQ(controllers_made, 0);
}

}  // namespace
