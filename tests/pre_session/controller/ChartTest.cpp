#include "tests/pre_session/controller/SignInTestSupport.h"

namespace {

class ChartTest : public SignInTest
{
};

}  // namespace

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

TEST_F(ChartTest, BackOnTheAddressPageWithoutSavedConnectionsLeavesTheDialogueWhereItIs)
{
    type_address("", "", false, Interaction::RESULT_BACK);

    EXPECT_EQ(harness.run(options()), 1);

    EXPECT_TRUE(harness.logged("State machine is currently in the following state(s): GettingUrl."));
    EXPECT_FALSE(harness.logged("State machine has terminated"));
}

TEST_F(ChartTest, AnAddressGivenAtStartUpGoesStraightToDetectionAndFailureReturnsToTheFilledPage)
{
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
    EXPECT_EQ(harness.probe_requests, (std::vector<std::pair<std::string, int>>{{"broker.example", -1}}));
    EXPECT_EQ(harness.view.status_texts().front(), "Determining endpoint type");
}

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
        SignInHarness h;
        h.store_saved_connections({SavedConnectionInfo("Office", "office.example", "alice", "CORP", "", row.stored_type)});
        h.probe_answers(B::BROKER_PROBE_FAILED);
        h.view.answer<ConnectionManagerInteraction>(
            "saved connections",
            [](ConnectionManagerInteraction& page) { dynamic_cast<ScriptedConnectionManager&>(page).selected = "Office"; },
            Interaction::RESULT_NEXT);
        h.view.answer("error", Interaction::RESULT_NEXT);
        h.view.answer("address", Interaction::RESULT_QUIT);

        EXPECT_EQ(h.run(options().initShowSavedConnections(true)), 1);

        ASSERT_EQ(h.view.errors.size(), 1u) << row.stored_type;
        EXPECT_EQ(h.view.errors[0].text, row.message);
        const int expected_probe = PreSessionMachine::type_from_code(row.stored_type);
        EXPECT_EQ(h.probe_requests, (std::vector<std::pair<std::string, int>>{{"office.example", expected_probe}}))
            << "a known kind is the only kind probed";
    }
}

TEST_F(ChartTest, DirectHostDetectionEntersTheHostBranchWithoutTheDesktopList)
{
    harness.probe_answers(B::BROKER_HARDHOST);
    harness.client(B::BROKER_HARDHOST);

    harness.run(options().initServerUrl("10.1.2.3").initIsDirectConnection(true));

    EXPECT_EQ(harness.probe_requests, (std::vector<std::pair<std::string, int>>{{"10.1.2.3", 3}}));
    EXPECT_TRUE(harness.logged("Detected a hard hostdirect connection, setting connection type to 'direct connect'"));
    EXPECT_FALSE(contains(harness.client(B::BROKER_HARDHOST).requests, "send_get_desktop_list_request"));
    EXPECT_FALSE(contains(harness.view.transcript, "show desktops"));
}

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
