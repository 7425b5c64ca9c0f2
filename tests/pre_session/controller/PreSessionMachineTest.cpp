/*
 * Checks the values the sign-in machine holds between pages and how they relate to a saved
 * connection. The fixture builds a controller for each test and works on the machine inside it,
 * without running a sign-in. Setters always update the machine, but reach a saved connection only
 * while one exists, so the tests create or clear it at chosen points. The connection being edited
 * and the start options are covered as well.
 */
#include "pre_session/controller/PreSessionMachine.h"

#include <gtest/gtest.h>

#include "tests/pre_session/support/SignInHarness.h"

namespace {

// The machine belongs to the harness's controller, so the reference from machine() is good only
// once SetUp has made one.
class MachineContextTest : public ::testing::Test
{
protected:
    void SetUp() override { harness.make_controller(); }
    PreSessionMachine& machine() { return harness.controller().machine(); }
    SignInHarness harness;
};

using B = BrokerTypeValues;

}  // namespace

// The stored code is a numbering of its own, not the enum's value: BROKER_VORIX is stored as 2,
// while the enum value 2 is stored as 0 and reads back as unknown. A failed probe is stored as 0
// too, so it cannot be told from unknown afterwards.
TEST_F(MachineContextTest, ConnectionTypeIsKeptInTheSavedConnectionCode)
{
    const struct
    {
        B::BROKER_TYPE given;
        int stored;
        B::BROKER_TYPE read;
    } table[] = {
        {B::BROKER_HARDHOST, 1, B::BROKER_HARDHOST}, {B::BROKER_VORIX, 2, B::BROKER_VORIX},
        {B::BROKER_KELM, 3, B::BROKER_KELM},         {B::BROKER_UNKNOWN, 0, B::BROKER_UNKNOWN},
        {B::BROKER_PROBE_FAILED, 0, B::BROKER_UNKNOWN}, {static_cast<B::BROKER_TYPE>(2), 0, B::BROKER_UNKNOWN},
    };
    // Needed for the check on the saved connection below, which reads through the pointer.
    machine().createEmptySavedConnectionInfo();
    for (const auto& row : table)
    {
        machine().setConnectionType(row.given);
        EXPECT_EQ(machine().connection_type_code(), row.stored) << row.given;
        EXPECT_EQ(machine().savedConnectionInfo()->connection_type, row.stored) << row.given;
        EXPECT_EQ(machine().getConnectionType(), row.read) << row.given;
    }
    EXPECT_EQ(PreSessionMachine::type_from_code(7), B::BROKER_UNKNOWN) << "codes above 3 read as unknown";
}

// The user name is set once without a saved connection and once with one. The machine remembers it
// both times, but the name "ignored" is lost, because a connection name is kept only in the saved
// connection.
TEST_F(MachineContextTest, SettersWriteThroughOnlyToAnExistingSavedConnection)
{
    machine().setUserName("alice");
    machine().setConnectionName("ignored");
    EXPECT_EQ(machine().get_username(), "alice");
    EXPECT_EQ(machine().getConnectionName(), "") << "no saved connection, no name";

    machine().createEmptySavedConnectionInfo();
    machine().setServerUrl("broker.example");
    machine().setUserName("bob");
    machine().setDomain("CORP");
    machine().setDesktopId("d-1");
    machine().setConnectionName("Office");
    machine().setDesktopName("Desk");
    machine().setViewWindowed(true);
    machine().setPassword("hunter2");

    // Taken as a copy, so it can still be read after the saved connection is cleared further down.
    const SavedConnectionInfo saved = *machine().savedConnectionInfo();
    // The last value is the type code, 0 here because no connection type was set.
    EXPECT_EQ(saved, SavedConnectionInfo("Office", "broker.example", "bob", "CORP", "d-1", 0));
    for (const std::string* field :
         {&saved.connection_name, &saved.server_url, &saved.user_name, &saved.domain, &saved.desktop_id})
        EXPECT_EQ(field->find("hunter2"), std::string::npos) << "a password never reaches a saved connection";
    EXPECT_EQ(machine().get_password(), "hunter2");
    EXPECT_TRUE(machine().getViewWindowed());

    // Setting the address after this must work with nothing to write to, and the name reads as
    // empty again.
    machine().clearSavedConnectionInfo();
    machine().setServerUrl("other.example");
    EXPECT_EQ(saved.server_url, "broker.example");
    EXPECT_EQ(machine().getConnectionName(), "");
}

TEST_F(MachineContextTest, EditingEmptiesTheCopiedTextsButKeepsTheNameBeforeEditing)
{
    // The order is part of the check: the connection is handed over first, and editing then blanks
    // its five texts. Type 3 stays, and "Office" can still be read as the original name.
    machine().setEditConnection(SavedConnectionInfo("Office", "broker.example", "bob", "CORP", "d-1", 3));
    machine().setEditing(true);
    EXPECT_TRUE(machine().getEditing());
    EXPECT_EQ(machine().getEditConnection(), SavedConnectionInfo("", "", "", "", "", 3));
    EXPECT_EQ(machine().getEditOriginalName(), "Office");
}

// Initializing alone already shows the launch page, exactly once, before any pass of the sign-in
// has run.
TEST_F(MachineContextTest, InitializeCopiesTheOptionsAndShowsTheLaunchPage)
{
    PreSessionOptions options;
    options.initServerUrl("broker.example").initSecurityMode(Security::MODE_STRICT).initAcceptDisclaimer(true);
    machine().initialize(options);
    EXPECT_EQ(machine().get_server_url(), "broker.example");
    EXPECT_EQ(machine().get_security_mode(), Security::MODE_STRICT);
    EXPECT_TRUE(machine().silentlyAcceptDisclaimer());
    EXPECT_EQ(harness.view.launch_page().shown, 1);
}
