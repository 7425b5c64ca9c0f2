/*
 * Plays whole sign-in dialogues against scripted pages, probes, broker clients and name lookups,
 * and checks where the outcomes lead. A test first queues answers on the harness, then calls
 * run(), which works through the dialogue and returns a result code; the transcript, log, probe
 * requests and saved connections are read after that. Answers queued for the same page are used up
 * in order, so the order of the type_address and answer calls is part of the scenario. In these
 * tests a run that ends without a session returns 1, and the run that reaches a direct host
 * returns 3. A second fixture holds the checks for the address length limit.
 */
#include "pre_session/controller/PreSessionEvents.h"
#include "tests/pre_session/controller/SignInTestSupport.h"

namespace {

class ChartTest : public SignInTest
{
};

}  // namespace

// The two queued answers serve two showings of the address page: the cancel dismisses the first
// and the page is shown anew, and the quit ends the run. The transcript is compared as a whole, so
// it also proves that the restart does not show the launch page a second time.
TEST_F(ChartTest, CancelRestartsTheDialogueAndQuitEndsIt)
{
    type_address("", "", false, Interaction::RESULT_CANCEL);
    type_address("", "", false, Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options()), 1);

    EXPECT_EQ(harness.view.transcript,
              (std::vector<std::string>{"show launch", "show address", "answer address cancel", "dismiss address",
                                        "show address", "answer address quit", "dismiss address"}));
    EXPECT_TRUE(harness.logged("Initiating state machine"));
    EXPECT_TRUE(harness.logged("State machine has terminated"));
    EXPECT_TRUE(harness.probe_requests.empty());
}

// No quit is queued, so run() comes back with the machine still in GettingUrl. The missing
// termination line tells this ending from that of a quit, which returns 1 as well.
TEST_F(ChartTest, BackOnTheAddressPageWithoutSavedConnectionsLeavesTheDialogueWhereItIs)
{
    type_address("", "", false, Interaction::RESULT_BACK);

    EXPECT_EQ(harness.run(options()), 1);

    EXPECT_TRUE(harness.logged("State machine is currently in the following state(s): GettingUrl."));
    EXPECT_FALSE(harness.logged("State machine has terminated"));
}

TEST_F(ChartTest, AnAddressGivenAtStartUpGoesStraightToDetectionAndFailureReturnsToTheFilledPage)
{
    // The failed probe leads to the error page, and leaving that leads to the address page, so an
    // answer is queued for both.
    harness.probe_answers(B::BROKER_PROBE_FAILED);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options().initServerUrl("broker.example")), 1);

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "Unable to connect to broker.example. Please enter a new name or IP address.");
    EXPECT_EQ(harness.view.errors[0].type, ErrorInteraction::ERROR_TYPE_ERROR);
    const auto& t = harness.view.transcript;
    EXPECT_LT(index_of(t, "answer error next"), index_of(t, "show address")) << "no address page before detection";
    EXPECT_EQ(harness.view.address_page()->url, "broker.example") << "the page comes back filled";
    // A probe request is the address paired with the kind asked for. Here the kind is -1, the
    // value of BROKER_UNKNOWN, because a start-up address comes without one.
    EXPECT_EQ(harness.probe_requests, (std::vector<std::pair<std::string, int>>{{"broker.example", -1}}));
    EXPECT_EQ(harness.view.status_texts().front(), "Determining endpoint type");
}

// The kind stored with a connection decides both the wording of the error and what the probe asks
// for. With kinds 1 to 3 the message names what was looked for; with 0 it names the address
// instead.
TEST_F(ChartTest, NoEndpointMessageFollowsTheKindKnownBeforeProbing)
{
    const struct
    {
        int stored_type;
        const char* message;
    } table[] = {
        {1, "Unable to establish a connection to the host card. Please enter a new name or IP address."},
        {2, "Unable to find Vorix connection broker. Please enter a new name or IP address."},
        {3, "Unable to find Zembra connection broker. Please enter a new name or IP address."},
        {0, "Unable to connect to office.example. Please enter a new name or IP address."},
    };
    for (const auto& row : table)
    {
        // A harness keeps its errors and probe requests from run to run, so a shared one would
        // break the size check below from the second row on.
        SignInHarness h;
        h.store_saved_connections({SavedConnectionInfo("Office", "office.example", "alice", "CORP", "", row.stored_type)});
        h.probe_answers(B::BROKER_PROBE_FAILED);
        choose(h, "Office");
        h.view.answer("error", Interaction::RESULT_NEXT);
        h.view.answer("address", Interaction::RESULT_QUIT);

        EXPECT_EQ(h.run(options().initShowSavedConnections(true)), 1);

        ASSERT_EQ(h.view.errors.size(), 1u) << row.stored_type;
        EXPECT_EQ(h.view.errors[0].text, row.message);
        // Stored codes and probe kinds are numbered differently: a direct host is stored as 1 but
        // probed as 3, as the direct host test below shows. The expected value therefore has to go
        // through type_from_code.
        const int expected_probe = PreSessionMachine::type_from_code(row.stored_type);
        EXPECT_EQ(h.probe_requests, (std::vector<std::pair<std::string, int>>{{"office.example", expected_probe}}))
            << "a known kind is the only kind probed";
    }
}

// The typed address is used in three forms: the probe gets it whole, as host.example:9000, the
// lookup gets host.example without the port, and the handed-out target has the resolved address
// with port 4172.
TEST_F(ChartTest, DirectHostDetectionSkipsTheDesktopListAndHandsOutTheHostTarget)
{
    harness.probe_answers(B::BROKER_HARDHOST);
    harness.client(B::BROKER_HARDHOST);
    // The order of this list matters: its first entry becomes the target, the pool name and the
    // address of the saved connection.
    harness.resolver_answers({"10.1.2.3", "fe80::1"});
    type_address("host.example:9000", "Lab PC", /*direct=*/true);

    EXPECT_EQ(harness.run(options()), 3);

    EXPECT_EQ(harness.probe_requests, (std::vector<std::pair<std::string, int>>{{"host.example:9000", 3}}));
    EXPECT_TRUE(harness.logged("Direct Connection checkbox was selected"));
    EXPECT_TRUE(harness.logged("Detected a hard hostdirect connection, setting connection type to 'direct connect'"));
    EXPECT_EQ(harness.resolvers.at(0)->hosts, (std::vector<std::string>{"host.example"}));
    EXPECT_TRUE(harness.client(B::BROKER_HARDHOST).requests.empty()) << "no desktop list, no broker request";
    EXPECT_FALSE(contains(harness.view.transcript, "show desktops"));
    EXPECT_FALSE(harness.logged("Entered GettingVmList state"));
    EXPECT_EQ(harness.view.status_texts().back(), "Connecting to workstation");

    const SessionDetails details = session_details();
    ASSERT_TRUE(details.handed_out);
    EXPECT_EQ(details.target.ip_address, "10.1.2.3") << "the first address found";
    EXPECT_EQ(details.target.hostname, "");
    EXPECT_EQ(details.target.sni, "");
    EXPECT_EQ(details.target.port, "4172") << "whatever port was typed";
    EXPECT_EQ(details.target.session_id, "");
    EXPECT_EQ(details.target.connect_tag, "pri0");
    // Alternate targets and a gateway ticket come with a broker's answer to a connect request. No
    // such request is made here, so both must be reported as absent.
    EXPECT_FALSE(details.alt.present);
    EXPECT_EQ(details.alt.count, 0);
    EXPECT_TRUE(details.alt.targets.empty());
    EXPECT_FALSE(details.ticket.present);
    EXPECT_TRUE(details.usb) << "a directly addressed host is permitted USB";
    EXPECT_EQ(harness.controller().get_username(), "Workstation");
    EXPECT_EQ(harness.controller().get_poolname(), "10.1.2.3");
    // The last field is the stored kind, 1 for a direct host. The port that was typed is not kept
    // in the saved address.
    EXPECT_EQ(harness.stored_saved_connections(),
              (std::vector<SavedConnectionInfo>{SavedConnectionInfo("Lab PC", "10.1.2.3", "", "", "", 1)}))
        << "the new connection is saved with the resolved address";
}

// An empty lookup result counts as a failure. The dialogue shows the error, passes through its
// logout step and offers the address page again, where the user quits.
TEST_F(ChartTest, AnUnresolvableHostIsReportedAndTheDirectHostLogoutIsNotWaitedFor)
{
    harness.probe_answers(B::BROKER_HARDHOST);
    ScriptedBrokerClient& host = harness.client(B::BROKER_HARDHOST);
    host.on_connect(R(), verified(), Timing::After(1), /*started=*/false);
    harness.resolver_answers({});
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options().initServerUrl("nowhere.example").initIsDirectConnection(true)), 1);

    // At least one error is required, so further error pages would not fail the test. The
    // assertion also guards the index below against an empty list.
    ASSERT_GE(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "Could not resolve Hardhost name");
    EXPECT_TRUE(harness.logged("Resolving Hardhost Name: Could not resolve Hardhost name. ", 1, -500));
    EXPECT_TRUE(harness.logged("Logging out.."));
    // The log shows that the logout step was entered, yet no logout request may go out, while the
    // disconnect still has to.
    EXPECT_FALSE(contains(host.requests, "send_do_logout")) << "a direct host holds no broker session to end";
    EXPECT_TRUE(contains(host.requests, "disconnect_from_broker"));
}

// The lookup is scripted never to finish, so the run can end only if the loop keeps servicing the
// page that brings the user's cancel.
TEST_F(ChartTest, TheViewStaysPolledWhileAHostNameIsLookedUpAndTheUserCanGiveUp)
{
    harness.probe_answers(B::BROKER_HARDHOST);
    harness.client(B::BROKER_HARDHOST).on_connect(R(), verified(), Timing::After(1), false);
    harness.resolver_answers({"10.0.0.1"}, Timing::Never());
    // Giving up starts the dialogue over at the address page, which offers
    // the same address without looking it up again; the user quits there.
    harness.view.answer("status:Connecting to remote desktop", Interaction::RESULT_CANCEL, /*polls_before=*/5);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options().initServerUrl("slow.example").initIsDirectConnection(true)), 1);

    ASSERT_EQ(harness.resolvers.size(), 1u);
    EXPECT_EQ(harness.view.address_page()->url, "slow.example");
    // One resolver and one probe for the whole run show that the address offered again was neither
    // looked up nor probed a second time.
    EXPECT_EQ(harness.probe_requests.size(), 1u);
    // Five polls pass before the cancel is given, so six updates are the least expected. A loop
    // that blocked on the lookup would fall short.
    EXPECT_GE(harness.resolvers[0]->updates, 6);
    EXPECT_GE(harness.view.updates, 6) << "the window is serviced during the lookup";
    EXPECT_TRUE(harness.view.errors.empty());
    EXPECT_TRUE(harness.logged("State machine has terminated"));
}

// The probe does find a Kelm broker, but the second switch is off and no client is asked for. The
// user reads the same text as after a failed probe; the real reason goes to the log.
TEST_F(ChartTest, AKindAnsweringButSwitchedOffIsReportedAsNotFound)
{
    harness.enable(true, false, true);
    harness.probe_answers(B::BROKER_KELM);
    type_address("kelm.example");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    type_address("", "", false, Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options()), 1);

    EXPECT_TRUE(harness.client_requests.empty());
    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "Unable to connect to kelm.example. Please enter a new name or IP address.");
    EXPECT_TRUE(harness.logged("Error: connecting to a Zembra Kelm Broker is unsupported", 1, -500));
}

// The result is 1, as after a quit, but the controller must not report that the view is closing
// the application, since no user asked for that.
TEST_F(ChartTest, WithoutAViewThereIsNoSignInAndNothingBreaks)
{
    harness.data.view = nullptr;
    EXPECT_EQ(harness.run(options()), 1);
    EXPECT_TRUE(harness.logged("No sign-in view to run the sign-in phase in", 0, -500));
    EXPECT_FALSE(harness.controller().isViewClosingApplication());
}

// The view is given back by the controller's destructor, so the counters are read after
// release_controller(). The log line confirms that the destructor ran.
TEST_F(ChartTest, TheControllerGivesTheSignInViewBackWhenItGoes)
{
    type_address("", "", false, Interaction::RESULT_QUIT);
    harness.run(options());
    harness.release_controller();
    EXPECT_EQ(harness.session_view.releases, 1);
    EXPECT_FALSE(harness.session_view.released_other_view);
    EXPECT_TRUE(harness.logged("~PreSessionController()", 3, 0));
}

// Every way an address comes in ends at the same bound before anything splits,
// probes or looks it up: typed on the page, or given at start-up.
class OverlongAddress : public SignInTest
{
protected:
    void expect_refused_and_asked_again()
    {
        // A failing ASSERT leaves just this helper, and the calling test carries on after the
        // call.
        ASSERT_EQ(harness.view.errors.size(), 1u);
        EXPECT_EQ(harness.view.errors[0].text,
                  "The address is longer than 2048 characters. Please enter a new name or IP address.");
        EXPECT_TRUE(harness.probe_requests.empty()) << "nothing probed";
        const auto& t = harness.view.transcript;
        EXPECT_LT(index_of(t, "answer error next"), index_of(t, "answer address quit"));
    }
};

TEST_F(OverlongAddress, TypedOnThePage)
{
    type_address(std::string(100000, 'a'));
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options()), 1);
    expect_refused_and_asked_again();
}

TEST_F(OverlongAddress, GivenAtStartUp)
{
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(options().initServerUrl("https://" + std::string(2041, 'b'))), 1);  // 2049 characters
    expect_refused_and_asked_again();
}
