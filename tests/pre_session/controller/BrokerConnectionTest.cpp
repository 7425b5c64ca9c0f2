/*
 * Runs whole sign-ins against a scripted endpoint probe, broker client and view, and checks what
 * the user saw, what the broker was asked and what was logged. Each test queues its answers first,
 * since harness.run() plays the dialogue through to its end and the checks then read the recorded
 * requests, pages and log lines. Most scripts end with a quit from some page, which is what brings
 * the run to its close. An answer timed as Never holds the dialogue on a status page, so that the
 * view's next answer decides what happens.
 */
#include "tests/pre_session/controller/SignInTestSupport.h"

namespace {

class BrokerConnectionTest : public SignInTest
{
protected:
    // Builds the exact text the scripted client records for a connect, as the tests compare whole
    // request strings. With "broker.example" and 1 it starts "connect_to_broker broker.example |"
    // and ends "| mode 1 | 2.1 | oauth 0".
    static std::string connect_request(const std::string& url, int mode)
    {
        return "connect_to_broker " + url + " | Halvane vorix client | 2.1 | Unknown | en_US | mode " +
               std::to_string(mode) + " | 2.1 | oauth 0";
    }
};

}  // namespace

TEST_F(BrokerConnectionTest, TypedAddressThroughDetectionCertificateWarningAndHelloReachesAuthentication)
{
    harness.probe_answers(B::BROKER_KELM);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    // The connect is answered at its second poll and the hello at its first. The authentication
    // request stays unanswered, which keeps the status page up until the scripted quit.
    broker.on_connect(R(), needs_consent(true), Timing::After(2))
        .on_hello(R(), A(A::AUTH_RESULT_NONE), Timing::After(1))
        .on_auth("get_authentication_configuration", R(), A(), Timing::Never());
    type_address("broker.example");
    harness.view.answer("certificate", Interaction::RESULT_NEXT);
    harness.view.answer("status:Checking Authentication", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options()), 1);

    // Comparing the full list proves there was a single connect: a second one after the warning
    // would appear between the first and the hello.
    EXPECT_EQ(broker.requests, (std::vector<std::string>{connect_request("broker.example", 1), "send_hello",
                                                         "get_authentication_configuration"}))
        << "the hello goes over the connection the warning was about";
    ScriptedCertFail* page = harness.view.certificate_page();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->can_continue);
    EXPECT_EQ(page->reason, "the certificate is self-signed");
    EXPECT_EQ(page->host, "broker.example");
    EXPECT_EQ(page->cert.issued_to_common_name, "broker.example");
    EXPECT_EQ(page->indicator_sets, 0) << "the certificate page gets no security indicator";
    // Repeats count here, so "Connecting" has to be shown twice and in this order.
    EXPECT_EQ(harness.view.status_texts(),
              (std::vector<std::string>{"Determining endpoint type", "Connecting", "Connecting",
                                        "Checking Authentication"}));
    EXPECT_EQ(harness.view.status().sources.back(), "PreSessionController");
    EXPECT_TRUE(harness.logged("Detected a brokered connection (type " + std::to_string(BROKER_TYPE_CODE_KELM) +
                               "), setting connection type to 'brokered'"));
    EXPECT_TRUE(harness.logged("security mode: 1"));
    EXPECT_TRUE(harness.logged("Stopping run loop"));
    EXPECT_TRUE(harness.logged("Entered GettingAuthMethod"));
    EXPECT_TRUE(harness.logged("State machine has terminated"));
    EXPECT_EQ(harness.controller().machine().connection_type_code(), SavedConnectionInfo::TYPE_KELM);
}

// A certificate that cannot be accepted leaves only the way back: pressing Next on its page
// returns to an empty address page instead of going on to the hello.
TEST_F(BrokerConnectionTest, ARefusedCertificateConfirmedClearsTheAddressWithoutDisconnecting)
{
    harness.probe_answers(B::BROKER_VORIX);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_VORIX);
    broker.on_connect(R(), needs_consent(false));
    type_address("broker.example", "Office");
    harness.view.answer("certificate", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(options());

    EXPECT_FALSE(harness.view.certificate_page()->can_continue);
    // The connect is the sole request, so neither a hello nor a disconnect followed the refusal.
    EXPECT_EQ(broker.requests, (std::vector<std::string>{connect_request("broker.example", 1)}));
    EXPECT_TRUE(harness.logged("Clearing URL.."));
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show address"), 2);
    // Both the address and the name "Office" typed with it must be gone, or the next attempt would
    // start from the refused broker.
    EXPECT_EQ(harness.controller().machine().get_server_url(), "");
    EXPECT_EQ(harness.controller().machine().getConnectionName(), "");
}

// Unlike confirming a refused certificate, cancelling one that could be accepted has to close the
// connection, exactly once, before the address page returns.
TEST_F(BrokerConnectionTest, CancellingTheCertificatePageDisconnectsThenRestarts)
{
    harness.probe_answers(B::BROKER_KELM);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    broker.on_connect(R(), needs_consent(true));
    type_address("broker.example");
    harness.view.answer("certificate", Interaction::RESULT_CANCEL);
    type_address("", "", false, Interaction::RESULT_QUIT);

    harness.run(options());

    EXPECT_EQ(broker.requests.back(), "disconnect_from_broker");
    EXPECT_EQ(broker.disconnects, 1);
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show address"), 2)
        << "the dialogue starts again";
}

TEST_F(BrokerConnectionTest, BrokerErrorsAreShownOnceThenTheDialogueStartsAgain)
{
    // Each row fails at a different stage, yet both must end in the same message, log line and
    // restart.
    const struct
    {
        const char* stage;
        bool connect_fails;
    } table[] = {{"connection", true}, {"hello", false}};
    for (const auto& row : table)
    {
        // A new harness for each row keeps errors and probe requests from adding up; with a shared
        // one the second row would count two of each.
        SignInHarness h;
        h.probe_answers(B::BROKER_KELM);
        ScriptedBrokerClient& broker = h.client(B::BROKER_KELM);
        // The user sees only "connection refused"; the log line joins the other two texts around
        // it, as "Connect: connection refused. at broker.example".
        const R failure(SEVERITY_PROTOCOL_ERROR, "connection refused", "Connect", "at broker.example", false);
        if (row.connect_fails)
        {
            broker.on_connect(failure, ConnectionBrokerClient::CertResult());
        }
        else
        {
            // The connect has to succeed with a verified certificate, so that no certificate page
            // comes up before the hello fails.
            broker.on_connect(R(), verified());
            broker.on_hello(failure, A());
        }
        h.view.answer<BrokerUrlInteraction>(
            "address", [](BrokerUrlInteraction& p) { p.setBrokerUrl("broker.example"); }, Interaction::RESULT_NEXT);
        h.view.answer("error", Interaction::RESULT_NEXT);
        // The restart offers the address again instead of connecting to the
        // broker that just failed; the user gives up there.
        h.view.answer("address", Interaction::RESULT_QUIT);

        h.run(options());

        // Stops the test here if no error was shown, as the checks below read the first entry.
        ASSERT_EQ(h.view.errors.size(), 1u) << row.stage;
        EXPECT_EQ(h.view.errors[0].text,
                  "Failed to communicate with the Connection Manager.\r\nMore information: \"connection refused\"");
        EXPECT_EQ(h.view.errors[0].type, ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
        EXPECT_TRUE(h.logged("Connect: connection refused. at broker.example", 1, -514)) << row.stage;
        EXPECT_EQ(h.probe_requests.size(), 1u) << "the broker is not asked again unasked";
    }
}

// The error page's quit must win over the restart: the address page is shown once, not twice.
TEST_F(BrokerConnectionTest, QuittingFromAnErrorEndsTheSignInDespiteTheRestartQueuedBehindIt)
{
    harness.probe_answers(B::BROKER_KELM);
    harness.client(B::BROKER_KELM).on_connect(R("refused", "Connect", false), ConnectionBrokerClient::CertResult());
    type_address("broker.example");
    harness.view.answer("error", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options()), 1);

    EXPECT_TRUE(harness.logged("State machine has terminated"));
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show address"), 1);
}

TEST_F(BrokerConnectionTest, AClientThatCannotStartConnectingRestartsSilently)
{
    harness.probe_answers(B::BROKER_KELM);
    // The result itself is a success; only the report that connecting never started sends the
    // dialogue back, so there is no error text to show.
    harness.client(B::BROKER_KELM).on_connect(R(), verified(), Timing::After(1), /*started=*/false);
    type_address("broker.example");
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(options());

    EXPECT_TRUE(harness.view.errors.empty());
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show address"), 2)
        << "the dialogue started again without a message";
    EXPECT_EQ(harness.probe_requests.size(), 1u);
}

TEST_F(BrokerConnectionTest, WhileConnectingTheBrokerIsPolledBeforeTheView)
{
    // An inline probe answer keeps the detection wait short, so the connect wait begins at a known
    // place in the poll log.
    harness.probe_answers(B::BROKER_KELM, Timing::Inline());
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    broker.on_connect(R(), verified(), Timing::After(2)).on_hello(R(), A(), Timing::Never());
    // Broker and view write to the same log, which is what makes their relative order visible.
    broker.set_poll_log(&harness.poll_log, "broker");
    type_address("broker.example");
    // The view holds its quit back for three polls, leaving time for the broker's answer at its
    // second.
    harness.view.answer("status:Connecting", Interaction::RESULT_QUIT, /*polls_before=*/3);
    harness.view.set_poll_log(&harness.poll_log);

    harness.run(options());

    // address page (view only), probe answered inline at the first pass,
    // then the connect wait: broker first, answered at its second poll.
    std::vector<std::string> connect_wait(harness.poll_log.begin() + 2, harness.poll_log.begin() + 6);
    EXPECT_EQ(connect_wait, (std::vector<std::string>{"broker", "view", "broker", "view"}));
}

TEST_F(BrokerConnectionTest, ALateAnswerAfterTheUserLeftNeverReachesTheStateThatAsked)
{
    harness.probe_answers(B::BROKER_KELM);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    broker.on_connect(R(), verified(), Timing::Never());
    type_address("broker.example");
    harness.view.answer("status:Connecting", Interaction::RESULT_BACK);
    // The withheld success arrives while the address page is open, after the connecting state has
    // been left.
    harness.view.answer<BrokerUrlInteraction>(
        "address", [&broker](BrokerUrlInteraction&) { broker.deliver_withheld(); }, Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options()), 1);

    // Proves that the answer really was delivered; otherwise the checks below would pass without
    // testing anything.
    EXPECT_EQ(broker.withheld(), 0u) << "the late answer was handed over";
    // A success that reached the connecting state would have led on to the hello.
    EXPECT_FALSE(contains(broker.requests, "send_hello"));
    EXPECT_FALSE(harness.logged("Stopping run loop"));
    EXPECT_TRUE(harness.logged("State machine has terminated"));
}

TEST_F(BrokerConnectionTest, BackingOutOfAuthenticationLogsOutAndDropsTheClient)
{
    ScriptedBrokerClient& broker = kelm_broker(A::AUTH_RESULT_NONE);
    broker.on_auth("get_authentication_configuration", R(), A(), Timing::Never()).on_logout(R());
    type_address("broker.example");
    harness.view.answer("status:Checking Authentication", Interaction::RESULT_BACK);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(options());

    // The logout has to go out before the disconnect, while there is still a connection to carry
    // it.
    EXPECT_EQ(std::vector<std::string>(broker.requests.end() - 2, broker.requests.end()),
              (std::vector<std::string>{"send_do_logout", "disconnect_from_broker"}));
    EXPECT_TRUE(contains(harness.view.status_texts(), "Disconnecting"));
    EXPECT_TRUE(harness.logged("Handling logout response...", 3, 0));
    EXPECT_FALSE(harness.controller().get_connection_broker_client());
    // Backing out keeps the typed address for another try, whereas a refused certificate clears
    // it.
    EXPECT_EQ(harness.view.address_page()->url, "broker.example");
}
