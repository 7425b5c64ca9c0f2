// The whole sign-in phase with the real probe, the real broker clients and
// the real HTTPS transport against the scripted broker program on
// 127.0.0.1, with certificates made at test time. Only the user is scripted.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "broker_client_utils/broker_log.h"
#include "broker_kelm_client/KelmBrokerRegistration.h"
#include "broker_vorix_client/VorixBrokerRegistration.h"
#include "pre_session/controller/DefaultDependencies.h"
#include "tests/fixtures/broker/ScenarioFiles.h"
#include "tests/fixtures/broker/ScriptedBrokerProcess.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/pre_session/controller/SignInTestSupport.h"

namespace {

using scripted_broker::ScriptedBrokerProcess;

// Guards g_broker_lines. The log function appends to the list while the fixture clears and
// searches it, so each of those places takes this lock first.
std::mutex g_broker_lines_mutex;
std::vector<std::string> g_broker_lines;

// Stands in as the broker clients' log function and keeps each line as formatted text, dropping
// category, severity and the number. The text goes through a fixed buffer, so a line longer than
// 4095 characters is kept only up to there. Formatting happens before the lock is taken, which
// leaves just the append under it.
void capture_broker_line(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args)
{
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(g_broker_lines_mutex);
    g_broker_lines.emplace_back(line);
}

// Gives each test its own folder, certificates and broker process. A test calls start_broker
// first, because the address it signs in to comes from the running broker, then queues the user's
// answers on the view, then calls sign_in, and only afterwards looks at pages, session details,
// recorded requests and logs.
class EndToEndTest : public SignInTest
{
protected:
    void SetUp() override
    {
        m_temporary = std::make_unique<halv_test::TemporaryFolder>("presession_e2e_");
        m_folder = m_temporary->path();
        const halv_test::TestPki& pki = halv_test::test_pki();
        // The CA certificate is for the client side, which finds it through SSL_CERT_FILE. The
        // leaf chain and its key are for the broker, which start_broker points at them. Strict
        // mode can accept the broker only because both sides come from the same test PKI.
        m_temporary->write("ca.pem", pki.ca.cert_pem());
        m_temporary->write("leaf_chain.pem", pki.leaf.chain_pem());
        m_temporary->write("leaf.key", pki.leaf.key_pem());
        ::setenv("SSL_CERT_FILE", (m_folder + "/ca.pem").c_str(), 1);
        ::setenv("HOME", m_folder.c_str(), 1);
        register_vorix_broker_client();
        register_kelm_broker_client();
        {
            // Lines from an earlier test would otherwise be searched for this test's secrets. The
            // inner block gives the mutex back before the log function is installed, since
            // capture_broker_line takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(g_broker_lines_mutex);
            g_broker_lines.clear();
        }
        set_broker_log_function(&capture_broker_line);
    }

    // The order matters: the controller goes first, while the broker it may still be talking to is
    // running and the log function is in place. The broker goes before the folder, which is its
    // work directory and holds its certificate and key.
    void TearDown() override
    {
        harness.release_controller();
        m_broker.reset();
        set_broker_log_function(nullptr);
        m_temporary.reset();
    }

    // Starts the broker on the given scenario text with the leaf certificate that SetUp wrote.
    // Until this has run m_broker is null, so neither its address nor its recorded requests can be
    // asked for.
    void start_broker(const std::string& scenario)
    {
        ScriptedBrokerProcess::Options options;
        options.scenario_text = scenario;
        options.certificate_file = m_folder + "/leaf_chain.pem";
        options.key_file = m_folder + "/leaf.key";
        options.work_dir = m_folder;
        m_broker = std::make_unique<ScriptedBrokerProcess>(options);
    }

    // The real collaborators, pausing for real between passes so that the
    // network has time to answer within the view's poll budget.
    int sign_in(const PreSessionOptions& options)
    {
        // Each call builds a new controller, which lets one test sign in several times with the
        // same harness. The budget of 400 passes set below, against roughly ten seconds, comes to
        // about 25 ms a pass.
        harness.make_controller(default_presession_dependencies());
        // About ten seconds of real passes without an answer is a stall.
        harness.view.set_poll_budget(400);
        return harness.run(options);
    }

    // Keeps the name of every request the broker recorded, repeats included, and drops the rest of
    // the record.
    std::vector<std::string> recorded_names() const
    {
        std::vector<std::string> names;
        for (const auto& request : m_broker->recorded_requests())
            names.push_back(request.request);
        return names;
    }

    // Searches the harness's own log and then the lines captured from the broker clients, and
    // stops at the first hit. It is a plain substring search, so the beginning of a secret is
    // enough to find it, but a secret written in another encoding would not match.
    bool secret_in_any_log(const std::string& secret) const
    {
        for (const LoggedLine& line : harness.log())
            if (line.text.find(secret) != std::string::npos)
                return true;
        std::lock_guard<std::mutex> lock(g_broker_lines_mutex);
        for (const std::string& line : g_broker_lines)
            if (line.find(secret) != std::string::npos)
                return true;
        return false;
    }

    // Held by pointer so that SetUp decides when the folder appears and TearDown when it goes,
    // after the broker has stopped using it.
    std::unique_ptr<halv_test::TemporaryFolder> m_temporary;
    std::string m_folder;
    // Null until start_broker runs; TearDown resets it whether or not a test got that far.
    std::unique_ptr<ScriptedBrokerProcess> m_broker;
};

}  // namespace

// Walks the longest password route: login, the notice that the password has expired, the change
// page, the desktop list and the hand-over of the chosen desktop's target, one alternate target
// and the ticket.
TEST_F(EndToEndTest, ConnectionManagerPasswordThenExpiredPasswordChangedThenADesktopAndItsTarget)
{
    start_broker(scripted_broker::read_scenario_file("connection_manager_sign_in.scenario"));
    log_in("alice", "Old-Pa55", "CORP");
    // This answers the expiry notice. Going on from it, rather than quitting, leads to the
    // password change page scripted next.
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer<PasswordChangeInteraction>(
        "password change",
        [](PasswordChangeInteraction& page) {
            // The old password is the one typed at login, and the new one is entered twice, as the
            // page has two fields for it.
            page.set_old_pwd("Old-Pa55");
            page.set_new_pwd1("Fresh-Pa55-2");
            page.set_new_pwd2("Fresh-Pa55-2");
        },
        Interaction::RESULT_NEXT);
    harness.view.answer<VmListInteraction>(
        "desktops", [](VmListInteraction& page) { page.setSelectedCell("Windows A"); }, Interaction::RESULT_NEXT);

    const int result = sign_in(options().initServerUrl(m_broker->url()).initSecurityMode(Security::MODE_STRICT));

    // Asserted rather than expected, since the session details below mean nothing unless the
    // sign-in ran to its end. The message names the scripted answers that were never used, which
    // shows where it stopped.
    ASSERT_EQ(result, 2) << "steps left: " << harness.view.steps_left();
    EXPECT_TRUE(harness.logged("Instantiating VorixBrokerClient"));
    EXPECT_EQ(harness.view.errors.size(), 1u) << "only the expiry notice";
    EXPECT_EQ(harness.view.login_page()->security_level(), SecurityIndicatorInteraction::SECURITY_GOOD);

    const SessionDetails details = session_details();
    ASSERT_TRUE(details.handed_out);
    EXPECT_EQ(details.target.ip_address, "127.0.0.1");
    EXPECT_EQ(details.target.hostname, "desk-a.local");
    EXPECT_EQ(details.target.sni, "desk-a.sni");
    EXPECT_EQ(details.target.port, "4172");
    EXPECT_EQ(details.target.session_id, "S-100");
    EXPECT_EQ(details.target.connect_tag, "CONNECT-TAG-0123456789");
    EXPECT_TRUE(details.alt.present);
    // The reported count and the actual list are checked separately, and both stop the test,
    // because the lines below index the first target.
    ASSERT_EQ(details.alt.count, 1);
    ASSERT_EQ(details.alt.targets.size(), 1u);
    EXPECT_EQ(details.alt.targets[0].ip_address, "127.0.0.2");
    EXPECT_EQ(details.alt.targets[0].hostname, "alt-1");
    EXPECT_EQ(details.alt.targets[0].sni, "alt-1.sni");
    EXPECT_EQ(details.alt.targets[0].port, "4173");
    EXPECT_TRUE(details.ticket.present);
    EXPECT_EQ(details.ticket.data, "GT-DATA-42");
    EXPECT_EQ(details.ticket.creation_time, "2026-12-13T10:00:00Z");
    EXPECT_EQ(details.ticket.expiry_time, "2026-12-13T11:00:00Z");
    EXPECT_EQ(harness.controller().get_username(), "alice") << "the user who signed in labels the session";
    EXPECT_EQ(harness.controller().get_poolname(), "Windows A");
    // The machine must end up holding the changed password, not the one from the login page.
    EXPECT_EQ(harness.controller().machine().get_password(), "Fresh-Pa55-2");

    // Covers both passwords, the connect tag and the ticket data, each against both logs.
    for (const char* secret : {"Old-Pa55", "Fresh-Pa55-2", "CONNECT-TAG-0123456789", "GT-DATA-42"})
        EXPECT_FALSE(secret_in_any_log(secret)) << secret;
}

// Follows a Kelm sign-in in which the passcode is only partly accepted, so a second token is asked
// for before the disclaimer and the desktop list.
TEST_F(EndToEndTest, KelmSecurIDNextTokenThenADisclaimerThenADesktopAndItsTarget)
{
    start_broker(scripted_broker::read_scenario_file("kelm_sign_in.scenario"));
    // The Kelm kind is remembered with the saved connection, so only that
    // kind is probed at the address.
    harness.store_saved_connections(
        {SavedConnectionInfo("Kelm", m_broker->url(), "", "", "", SavedConnectionInfo::TYPE_KELM)});
    // Picks the saved connection by the name it was stored under above. No server address is given
    // in the options, so the broker's address comes from that entry.
    choose("Kelm");
    harness.view.answer<RsaPasscodeInteraction>(
        "passcode",
        [](RsaPasscodeInteraction& page) {
            page.set_username("erin");
            page.set_passcode("135790");
        },
        Interaction::RESULT_NEXT);
    // Answers the request for a further token. The log lines checked below, partial acceptance and
    // then step 10, show that this page came from that path and not from a second passcode prompt.
    harness.view.answer<EnterTokenInteraction>(
        "token", [](EnterTokenInteraction& page) { page.set_token("246801"); }, Interaction::RESULT_NEXT);
    harness.view.answer("disclaimer", Interaction::RESULT_NEXT);
    harness.view.answer<VmListInteraction>(
        "desktops",
        [](VmListInteraction& page) {
            // The script sets both the visible name and the id; the id is what the machine is
            // expected to report at the end.
            page.setSelectedCell("Kelm One");
            page.set_desktop_id("kd-1");
        },
        Interaction::RESULT_NEXT);

    const int result =
        sign_in(options().initShowSavedConnections(true).initSecurityMode(Security::MODE_STRICT).initLanguage("en_US"));

    ASSERT_EQ(result, 2) << "steps left: " << harness.view.steps_left();
    EXPECT_TRUE(harness.logged("Instantiating KelmBrokerClient"));
    EXPECT_EQ(harness.view.disclaimer_page()->text, "Use this desktop responsibly.");
    // Being asked for the next token is an ordinary step, so no error page may appear on the way.
    EXPECT_TRUE(harness.view.errors.empty());
    EXPECT_TRUE(harness.logged("SecurID: Partially Accepted."));
    EXPECT_TRUE(harness.logged("SecurID: further authentication step 10."));
    EXPECT_TRUE(harness.logged("Dispatching to Disclaimer."));
    const std::vector<std::string> names = recorded_names();
    // Read from the broker's side, so these show that the requests really arrived and not merely
    // that the client meant to send them.
    EXPECT_TRUE(contains(names, "do-submit-authentication"));
    EXPECT_TRUE(contains(names, "get-desktop-connection"));

    const SessionDetails details = session_details();
    ASSERT_TRUE(details.handed_out);
    EXPECT_EQ(details.target.ip_address, "127.0.0.1");
    EXPECT_EQ(details.target.port, "4172");
    EXPECT_EQ(details.target.connect_tag, "KELM-TOKEN-9876543210");
    // Unlike the password test, this sign-in hands out neither alternate targets nor a ticket, and
    // both must be reported as absent.
    EXPECT_FALSE(details.alt.present);
    EXPECT_FALSE(details.ticket.present);
    EXPECT_EQ(harness.controller().machine().getDesktopId(), "kd-1");

    for (const char* secret : {"135790", "246801", "KELM-TOKEN-9876543210"})
        EXPECT_FALSE(secret_in_any_log(secret)) << secret;
}

TEST_F(EndToEndTest, AnEmulatedOAuthSignInCarriesThePasswordToTheBrokerButIntoNoLog)
{
    // The first three parts of oauth-code, gina, CORP and Oauth-Pa55, are the values typed in
    // log_in below. The account's ordinary password is a different word and OAuth is the only
    // method listed, so signing in depends on the typed values reaching the broker inside the
    // code.
    start_broker(R"(
[broker]
protocols = vorix

[account]
user = gina
password = unused
oauth-code = gina|CORP|Oauth-Pa55|AUTH_SUCCESSFUL_AND_COMPLETE

[vorix]
methods = AUTHENTICATE_VIA_OAUTH

[desktop]
id = win-o
name = OAuth Desk
ip-address = 127.0.0.1
port = 4172
connect-tag = OAUTH-TAG-000111222
)");
    log_in("gina", "Oauth-Pa55", "CORP");
    harness.view.answer<VmListInteraction>(
        "desktops", [](VmListInteraction& page) { page.setSelectedCell("OAuth Desk"); }, Interaction::RESULT_NEXT);

    const int result = sign_in(options()
                                   .initServerUrl(m_broker->url())
                                   .initSecurityMode(Security::MODE_STRICT)
                                   .initOauthEnabled(true)
                                   .initEmulateOauth(true));

    ASSERT_EQ(result, 2) << "steps left: " << harness.view.steps_left();
    EXPECT_TRUE(harness.logged("Dispatching to OAUTH."));
    EXPECT_TRUE(harness.logged("===============> Emulating Oauth !!! "));
    const SessionDetails details = session_details();
    ASSERT_TRUE(details.handed_out);
    EXPECT_EQ(details.target.connect_tag, "OAUTH-TAG-000111222");
    // The last of these three checks keeps the first two honest: it finds the masked request in
    // the logs, so the secrets are not absent merely because nothing was captured.
    EXPECT_FALSE(secret_in_any_log("Oauth-Pa55"));
    EXPECT_FALSE(secret_in_any_log("gina|CORP|")) << "the code itself is not logged either";
    EXPECT_TRUE(secret_in_any_log("<oauth-code>")) << "the request itself is logged, its code masked";
}

// A broker that checks the password or spends the passcode and then drops
// the connection without a word: the secret reached it once, and the user
// reads that the broker did not answer and nothing was sent again.
TEST_F(EndToEndTest, ASecretTheBrokerTookWithoutAnsweringIsNotSentAgainAndTheUserIsTold)
{
    // Compared as a whole with the page's text, so a change of wording in the client must be
    // repeated here. No translator is installed in this test, so the English sentence is expected.
    const std::string not_repeated =
        "The broker did not answer: the connection ended before any reply. The request was not sent again, as the "
        "broker may already have acted on it.";
    // The two injections close the connection in different ways: authenticate is cut with rst, the
    // Kelm passcode submission with fin. Both must lead to the same message.
    start_broker(R"(
[account]
user = erin
password = Pa55-word
domain = CORP

[kelm]
screens = securid-passcode
passcode = 135790

[inject]
request = authenticate
drop = rst

[inject]
protocol = kelm
request = do-submit-authentication:securid-passcode
drop = fin
)");
    // Both entries point at the same broker and differ in kind, so the chosen name alone decides
    // which client is used.
    harness.store_saved_connections(
        {SavedConnectionInfo("Vorix", m_broker->url(), "", "", "", SavedConnectionInfo::TYPE_CONNECTION_MANAGER),
         SavedConnectionInfo("Kelm", m_broker->url(), "", "", "", SavedConnectionInfo::TYPE_KELM)});

    struct Row {
        const char* connection;
        const char* request;  // as the broker records it
    };
    // Both rounds share one broker, and its record keeps growing. Each row counts a request name
    // of its own, so the first round does not disturb the second one's count.
    for (const Row& row : {Row{"Vorix", "authenticate"}, Row{"Kelm", "do-submit-authentication"}}) {
        SCOPED_TRACE(row.connection);
        choose(row.connection);
        if (std::string(row.connection) == "Vorix") {
            log_in("erin", "Pa55-word", "CORP");
        } else {
            harness.view.answer<RsaPasscodeInteraction>(
                "passcode",
                [](RsaPasscodeInteraction& page) {
                    page.set_username("erin");
                    page.set_passcode("135790");
                },
                Interaction::RESULT_NEXT);
        }
        // Quitting the error page ends the sign-in, so the round cannot go on to a second attempt
        // of the user's own.
        harness.view.answer("error", Interaction::RESULT_QUIT);

        // The result is not looked at; the error page and the broker's record are what this test
        // is about.
        sign_in(options().initShowSavedConnections(true).initSecurityMode(Security::MODE_STRICT).initLanguage("en_US"));

        ASSERT_EQ(harness.view.errors.size(), 1u) << "steps left: " << harness.view.steps_left();
        EXPECT_EQ(harness.view.errors[0].text, not_repeated);
        // One is the only right count: zero would mean the secret never reached the broker, and
        // two that it was sent again.
        int copies = 0;
        for (const auto& request : m_broker->recorded_requests())
            copies += request.request == row.request ? 1 : 0;
        EXPECT_EQ(copies, 1);
        // The harness outlives the round, so its controller and its error pages are cleared here.
        // Without that the next round would find two errors where it expects one.
        harness.release_controller();
        harness.view.errors.clear();
    }
}
