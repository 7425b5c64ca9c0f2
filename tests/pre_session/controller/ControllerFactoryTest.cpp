/*
 * Calls the controller's client factory directly, without running the dialogue, and checks which
 * client it makes, what it logs and how it waits for the probe. A test scripts the probe's answer
 * and its timing, calls probe(), and compares the returned pointer with what the harness recorded.
 * SetUp makes the controller up front, because the tests use it without a run(). Log, client
 * requests and probes pile up in the harness within a test, so a second call has to be told apart
 * from the first.
 */
#include <gtest/gtest.h>

#include "tests/pre_session/support/SignInHarness.h"

namespace {

using B = BrokerTypeValues;

// This is compared character for character with the first line a call logs, after the prefix
// "ENTRY: ". A change to the logged signature has to be repeated here.
const char* const kEntry =
    "ConnectionBrokerClient *PreSessionController::connectionBrokerClientFactory(std::string &, "
    "QueryBrokerClient::BROKER_TYPE)";

class ControllerFactoryTest : public ::testing::Test
{
protected:
    void SetUp() override { harness.make_controller(); }

    std::shared_ptr<ConnectionBrokerClient> probe(const std::string& url, B::BROKER_TYPE type)
    {
        // The factory takes the address by non-const reference, as its logged signature shows, so
        // it needs a variable of its own. Whatever it may write there is dropped.
        std::string address = url;
        return harness.controller().connectionBrokerClientFactory(address, type);
    }

    SignInHarness harness;
};

}  // namespace

// A client is made when a known kind was found and its switch is on. The last two rows have the
// switches on and still get none, because no usable kind was found.
TEST_F(ControllerFactoryTest, KindFoundAndItsSwitchDecideTheClientAndTheLogLines)
{
    const struct
    {
        B::BROKER_TYPE found;
        bool switched_on;
        const char* line;
        unsigned level;
        int code;
        bool client_made;
    } table[] = {
        {B::BROKER_VORIX, true, "Instantiating VorixBrokerClient", 2, 0, true},
        {B::BROKER_VORIX, false, "Error: connecting to a Vorix Broker is unsupported", 1, -500, false},
        {B::BROKER_KELM, true, "Instantiating KelmBrokerClient", 2, 0, true},
        {B::BROKER_KELM, false, "Error: connecting to a Zembra Kelm Broker is unsupported", 1, -500, false},
        {B::BROKER_HARDHOST, true, "Instantiating HardHostBrokerClient", 2, 0, true},
        {B::BROKER_HARDHOST, false, "Error: connecting to a hard host is unsupported", 1, -500, false},
        {B::BROKER_UNKNOWN, true, "Unknown broker type", 2, 0, false},
        {B::BROKER_PROBE_FAILED, true, "Unknown broker type", 2, 0, false},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(std::string(row.line) + (row.switched_on ? " (on)" : " (off)"));
        harness.enable(row.switched_on, row.switched_on, row.switched_on);
        harness.probe_answers(row.found, Timing::After(3));
        // One harness serves the whole table, so its log and client list keep growing. The sizes
        // taken here let a row look at its own additions.
        const size_t lines_before = harness.log().size();
        const size_t clients_before = harness.client_requests.size();

        std::shared_ptr<ConnectionBrokerClient> client = probe("broker.example", B::BROKER_UNKNOWN);

        EXPECT_EQ(static_cast<bool>(client), row.client_made);
        EXPECT_EQ(harness.client_requests.size(), clients_before + (row.client_made ? 1 : 0));
        std::vector<LoggedLine> lines(harness.log().begin() + lines_before, harness.log().end());
        // The first and the last line are read below, and they must be different lines: the entry
        // line and the line about the outcome.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front().text, std::string("ENTRY: ") + kEntry);
        bool found = false;
        for (const LoggedLine& line : lines)
            found |= line.text == row.line && line.level == row.level && line.code == row.code;
        EXPECT_TRUE(found);
        // The closing error line must appear exactly when no client was made, whether the kind was
        // switched off or unknown.
        const bool null_line = lines.back().text == "No ConnectionBrokerClient client instantiated!" &&
                               lines.back().level == 1 && lines.back().code == -500;
        EXPECT_EQ(null_line, !row.client_made);
        EXPECT_EQ(harness.probes.back()->disconnects, 1) << "the probe is closed before it is released";
    }
    // The table has eight rows, and one call shows the status page once.
    EXPECT_EQ(harness.view.status().shown, 8) << "the status page is shown while probing";
}

TEST_F(ControllerFactoryTest, TheProbeIsAskedForTheKindTheCallerKnows)
{
    harness.probe_answers(B::BROKER_KELM);
    probe("kelm.example", B::BROKER_KELM);
    probe("auto.example", B::BROKER_UNKNOWN);
    // The second number is the kind passed by the caller: 1 is BROKER_KELM and -1 is
    // BROKER_UNKNOWN. What the probe answers has no part in it.
    EXPECT_EQ(harness.probe_requests,
              (std::vector<std::pair<std::string, int>>{{"kelm.example", 1}, {"auto.example", -1}}));
}

TEST_F(ControllerFactoryTest, WaitPollsTheViewThenTheCurrentClientThenTheProbe)
{
    harness.record_polls = true;
    harness.view.set_poll_log(&harness.poll_log);
    ScriptedBrokerClient& current = harness.client(B::BROKER_VORIX);
    current.set_poll_log(&harness.poll_log, "client");
    // The empty deleter keeps the shared pointer from destroying a client it does not own.
    harness.controller().set_connection_broker_client(
        std::shared_ptr<ConnectionBrokerClient>(&current, [](ConnectionBrokerClient*) {}));
    // An answer after two updates gives two passes of the wait loop, enough to see the order
    // repeat and the single pause between them.
    harness.probe_answers(B::BROKER_KELM, Timing::After(2));

    probe("broker.example", B::BROKER_UNKNOWN);

    EXPECT_EQ(harness.poll_log,
              (std::vector<std::string>{"view", "client", "probe", "view", "client", "probe"}));
    EXPECT_EQ(harness.sleeps, 1) << "one pause between the two passes";
    harness.controller().reset_connection_broker_client();
}

// The first call leaves Kelm as the kind found. If the factory kept that over the cancelled second
// probe, it would make a Kelm client for silent.example and a second entry would show up in
// client_requests.
TEST_F(ControllerFactoryTest, AProbeEndedByTheUserNeverMakesTheKindFoundAtAnEarlierAddress)
{
    harness.probe_answers(B::BROKER_KELM, Timing::After(1));
    ASSERT_TRUE(probe("kelm.example", B::BROKER_UNKNOWN));

    harness.probe_answers(B::BROKER_VORIX, Timing::Never());
    harness.view.answer("status", Interaction::RESULT_CANCEL);
    EXPECT_FALSE(probe("silent.example", B::BROKER_UNKNOWN));
    EXPECT_EQ(harness.client_requests, (std::vector<int>{B::BROKER_KELM}));
    EXPECT_TRUE(harness.logged("Unknown broker type"));
}

TEST_F(ControllerFactoryTest, ACancelLeftOnTheStatusPageDoesNotSkipTheNextProbe)
{
    harness.probe_answers(B::BROKER_VORIX, Timing::Never());
    harness.view.answer("status", Interaction::RESULT_CANCEL);
    EXPECT_FALSE(probe("first.example", B::BROKER_UNKNOWN));
    // This confirms the starting point of the second half: the status page still counts as
    // finished from the cancel. A wait loop that trusted this state would give up at once.
    ASSERT_TRUE(harness.view.status().isFinished());

    harness.probe_answers(B::BROKER_VORIX, Timing::After(2));
    std::shared_ptr<ConnectionBrokerClient> client = probe("second.example", B::BROKER_UNKNOWN);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->broker_type(), BROKER_TYPE_CODE_VORIX);
    // Two updates match the scripted timing, so the second probe was really waited for.
    EXPECT_EQ(harness.probes.back()->updates, 2);
}

// The arguments start with values that a reset would change, "keep" and true, so a call that
// returns false but still writes to them is caught.
TEST_F(ControllerFactoryTest, SessionDetailsStayUntouchedUntilADesktopConnectionIsStored)
{
    ConnectionBrokerClient::Target target;
    target.ip_address = "keep";
    ConnectionBrokerClient::AltTargets alt;
    ConnectionBrokerClient::GatewayTicket ticket;
    bool usb = true;
    EXPECT_FALSE(harness.controller().get_session_details(target, alt, ticket, usb));
    EXPECT_EQ(target.ip_address, "keep");
    EXPECT_TRUE(usb);
    EXPECT_EQ(harness.controller().getConnectionResult(), 0);
}
