/*
 * Follows the dialogue from the broker's desktop list to a connected desktop, a saved connection
 * or the way back out. The fixture scripts a Kelm broker whose connect, hello and list steps
 * succeed; a test adds the later answers, queues what the user does on the pages and starts the
 * run. Repeated on_ calls for the same request line up for later rounds, which is how a second
 * sign-in with the same client is scripted. Afterwards the broker's requests, the pages, the log
 * and the saved connections show which way was taken. A run that connects a desktop returns 2.
 */
#include "tests/pre_session/controller/SignInTestSupport.h"

namespace {

// The helpers that take a harness are for tests that need more than one, such as those that build
// a new one per table row. The shorter forms use the harness of the fixture.
class DesktopTest : public SignInTest
{
protected:
    // A Kelm broker that needs no sign-in and offers these desktops.
    ScriptedBrokerClient& broker_offering(SignInHarness& h, std::vector<ConnectionBrokerClient::DesktopInfo> desktops,
                                          int hello_step = A::AUTH_RESULT_AUTHENTICATED)
    {
        // The probe has to find the same kind as the client scripted below, or the dialogue would
        // ask for a different client.
        h.probe_answers(B::BROKER_KELM);
        ScriptedBrokerClient& broker = h.client(B::BROKER_KELM);
        broker.on_connect(R(), verified()).on_hello(R(), step(hello_step)).on_desktop_list(R(), desktop_list(desktops));
        return broker;
    }
    ScriptedBrokerClient& broker_offering(std::vector<ConnectionBrokerClient::DesktopInfo> desktops,
                                          int hello_step = A::AUTH_RESULT_AUTHENTICATED)
    {
        return broker_offering(harness, std::move(desktops), hello_step);
    }

    // A Kelm broker that asks for a password, takes it and offers these
    // desktops.
    ScriptedBrokerClient& password_broker_offering(std::vector<ConnectionBrokerClient::DesktopInfo> desktops)
    {
        // The list is scripted before the password answer although the broker is asked for it
        // later. Answers are matched to the kind of request, so these calls need not follow the
        // order of the dialogue.
        return broker_offering(std::move(desktops), A::AUTH_RESULT_WINDOWS_PASSWORD)
            .on_auth("send_password_authentication", R(), step(A::AUTH_RESULT_AUTHENTICATED));
    }

    void pick(SignInHarness& h, const std::string& cell, const std::string& id,
              Interaction::EResultType result = Interaction::RESULT_NEXT, bool windowed = false)
    {
        // The lambda runs during run(), after this function has returned, so it holds copies of
        // its arguments and not references.
        h.view.answer<VmListInteraction>(
            "desktops",
            [cell, id, windowed](VmListInteraction& page) {
                // The cast is to a reference, so a page of another type ends in std::bad_cast and
                // not in a silently ignored choice.
                auto& scripted = dynamic_cast<ScriptedVmList&>(page);
                scripted.selected_cell = cell;
                scripted.chosen_id = id;
                scripted.windowed = windowed;
            },
            result);
    }
    void pick(const std::string& cell, const std::string& id, Interaction::EResultType result = Interaction::RESULT_NEXT,
              bool windowed = false)
    {
        pick(harness, cell, id, result, windowed);
    }

    // With a start-up address the dialogue goes straight to the probe. An answer queued for the
    // address page in these tests therefore serves a dialogue that has come back to that page.
    static PreSessionOptions at_broker() { return options().initServerUrl("broker.example"); }

    // The order counts: Alpha is the first desktop the broker sends and so the one used when a
    // selection matches nothing.
    const std::vector<ConnectionBrokerClient::DesktopInfo> two_desktops{desktop("Alpha", "a1"), desktop("Beta", "b1")};
};

}  // namespace

TEST_F(DesktopTest, ADesktopPickedFromTheListIsConnectedAndItsTargetHandedOut)
{
    ScriptedBrokerClient& broker = broker_offering(two_desktops);
    broker.on_connect_desktop(R(), connected_to("127.0.0.5"));
    // The selected name Beta leads to the id b1, which is what the broker is sent. The windowed
    // flag comes back at the end as the controller's view mode.
    pick("Beta", "", Interaction::RESULT_NEXT, /*windowed=*/true);

    EXPECT_EQ(harness.run(at_broker()), 2);

    // Comparing the last four requests leaves out the connect and hello before them. Logout and
    // disconnect follow even a successful connection, so the details read below must outlive the
    // broker session.
    EXPECT_EQ(std::vector<std::string>(broker.requests.end() - 4, broker.requests.end()),
              (std::vector<std::string>{"send_get_desktop_list_request", "send_connect_to_desktop b1", "send_do_logout",
                                        "disconnect_from_broker"}));
    EXPECT_EQ(harness.view.desktops_page()->desktops.size(), 2u);
    EXPECT_EQ(count(harness.view.transcript, "show desktops"), 1u)
        << "the list is shown once per choice: showing it again drops a choice made in between";
    EXPECT_TRUE(harness.logged("Desktop: name='Alpha a1'"));
    EXPECT_TRUE(harness.logged("Desktop: name='Beta b1'"));
    EXPECT_TRUE(harness.logged("State machine has terminated"));

    // The USB flag goes in as true, so the false checked below proves that it was written and not
    // just left alone.
    const SessionDetails details = session_details(/*usb_before=*/true);
    ASSERT_TRUE(details.handed_out);
    EXPECT_EQ(details.target.ip_address, "127.0.0.5");
    EXPECT_EQ(details.target.hostname, "desk.example");
    EXPECT_EQ(details.target.sni, "desk.example");
    EXPECT_EQ(details.target.port, "4173");
    EXPECT_EQ(details.target.session_id, "S-1");
    EXPECT_EQ(details.target.connect_tag, "TAG123456");
    EXPECT_TRUE(details.alt.present);
    EXPECT_EQ(details.alt.count, 1);
    ASSERT_EQ(details.alt.targets.size(), 1u);
    EXPECT_EQ(details.alt.targets[0].ip_address, "127.0.0.2");
    EXPECT_EQ(details.alt.targets[0].port, "4174");
    EXPECT_TRUE(details.ticket.present);
    EXPECT_EQ(details.ticket.data, "ticket");
    EXPECT_EQ(details.ticket.creation_time, "1");
    EXPECT_EQ(details.ticket.expiry_time, "2");
    EXPECT_FALSE(details.usb);
    EXPECT_TRUE(harness.controller().get_viewmode()) << "the window mode chosen on the list";
    EXPECT_EQ(harness.controller().get_username(), "") << "this broker asked for no user";
    EXPECT_EQ(harness.controller().get_poolname(), "Beta") << "the name the chosen desktop was offered under";
    EXPECT_EQ(harness.controller().machine().getDesktopId(), "b1");
}

// The name fits both desktops, so the id has to decide. Going by name alone would be free to pick
// p1.
TEST_F(DesktopTest, OfTwoDesktopsWithOneNameTheOneTheUserPickedIsConnected)
{
    ScriptedBrokerClient& broker = broker_offering({desktop("Pool", "p1"), desktop("Pool", "p2")});
    broker.on_connect_desktop(R(), connected_to("127.0.0.6"));
    pick("Pool", "p2");

    harness.run(at_broker());

    EXPECT_TRUE(contains(broker.requests, "send_connect_to_desktop p2"));
}

// A selection that fits neither by id nor by name is no error here: the first desktop, a1, is
// connected. Desktops preset through the options are treated more strictly, as the next test
// shows.
TEST_F(DesktopTest, AnUnknownSelectionConnectsTheFirstDesktopTheBrokerSent)
{
    ScriptedBrokerClient& broker = broker_offering(two_desktops);
    broker.on_connect_desktop(R(), connected_to("127.0.0.7"));
    pick("Nothing like it", "zz");
    harness.run(at_broker());
    EXPECT_TRUE(contains(broker.requests, "send_connect_to_desktop a1"));
}

// An id beats a name: b1 with Alpha connects b1, and the unknown zz fails although Beta would
// match. Names must match exactly, so neither "beta" nor "Beta " with a blank at the end finds
// Beta. The error quotes the id when there is one, otherwise the name.
TEST_F(DesktopTest, DesktopOptionsChooseWithoutAskingAndExactlyByIdThenName)
{
    const struct
    {
        const char* id;
        const char* name;
        const char* connected;  // null: not found
        const char* error;
    } table[] = {
        {"b1", "", "b1", nullptr},
        {"", "Beta", "b1", nullptr},
        {"b1", "Alpha", "b1", nullptr},
        {"zz", "Beta", nullptr, "Could not connect to desktop zz"},
        {"", "beta", nullptr, "Could not connect to desktop beta"},
        {"", "Beta ", nullptr, "Could not connect to desktop Beta "},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(std::string(row.id) + "/" + row.name);
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_offering(h, two_desktops);
        broker.on_connect_desktop(R(), connected_to("127.0.0.8"));
        // The rows that fail need two more answers, one for the error page and one for the address
        // page the dialogue returns to.
        if (row.error)
        {
            h.view.answer("error", Interaction::RESULT_NEXT);
            h.view.answer("address", Interaction::RESULT_QUIT);
        }

        h.run(at_broker().initDesktopId(row.id).initDesktopName(row.name));

        EXPECT_FALSE(contains(h.view.transcript, "show desktops"));
        if (row.connected)
        {
            EXPECT_TRUE(contains(broker.requests, std::string("send_connect_to_desktop ") + row.connected));
        }
        else
        {
            ASSERT_EQ(h.view.errors.size(), 1u);
            EXPECT_EQ(h.view.errors[0].text, row.error);
            // A preset desktop that cannot be found ends the attempt, hence the catastrophic type.
            // A refusal after a manual choice has the milder ERROR_TYPE_ERROR and leads back to
            // the list.
            EXPECT_EQ(h.view.errors[0].type, ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
            EXPECT_EQ(h.probe_requests.size(), 1u) << "the dialogue starts again at the address page";
        }
    }
}

// The list request itself succeeds here, but an empty list is turned into an error page. It is
// logged with level 0 and code 0, unlike the refused list in the next test, which has 1 and -514.
TEST_F(DesktopTest, ABrokerWithoutDesktopsSaysSoAndStartsAgain)
{
    broker_offering({});
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "No desktops on this broker.");
    EXPECT_TRUE(harness.logged("No desktops provisioned on this broker.", 0, 0));
    EXPECT_EQ(harness.probe_requests.size(), 1u) << "the address is offered again, not checked again";
}

TEST_F(DesktopTest, ARefusedListIsShownAndTheBrokerLeft)
{
    harness.probe_answers(B::BROKER_KELM);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    ConnectionBrokerClient::DesktopListResult refused;
    refused.value = ConnectionBrokerClient::DesktopListResult::DESKTOP_LIST_NO_ENTITLEMENT;
    refused.message = "You are not entitled";
    // The logout is scripted too, because the dialogue signs out of the broker after the refusal
    // before it drops the client.
    broker.on_connect(R(), verified()).on_hello(R(), step(1)).on_desktop_list(R(), refused).on_logout(R());
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_EQ(harness.view.errors.at(0).text, "You are not entitled");
    // The logged text is made of the step, the message, a full stop with a blank, and a detail. No
    // detail was set here, so the line ends in the blank.
    EXPECT_TRUE(harness.logged("Vm List Handler: You are not entitled. ", 1, -514));
    EXPECT_TRUE(contains(broker.requests, "send_do_logout"));
    // Once the broker has been left, the controller must no longer hold its client.
    EXPECT_FALSE(harness.controller().get_connection_broker_client());
}

TEST_F(DesktopTest, AResetIsSentAndTheListStaysWhetherItWorkedOrNot)
{
    const struct
    {
        bool refused;
        const char* log_line;
    } table[] = {{false, "reset desktop result returned ok"}, {true, "reset desktop result returned error"}};
    for (const auto& row : table)
    {
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_offering(h, two_desktops);
        broker.on_reset(row.refused ? R(SEVERITY_ERROR, "Busy", "Reset", "", false) : R());
        // On the desktop page RESULT_NEW_CONNECTION stands for a reset of the chosen desktop, not
        // for a connection.
        pick(h, "", "a1", Interaction::RESULT_NEW_CONNECTION);
        if (row.refused)
            h.view.answer("error", Interaction::RESULT_NEXT);
        // The quit is meant for the second showing of the list, after the reset, and is given one
        // poll later.
        h.view.answer("desktops", Interaction::RESULT_QUIT, 1);

        h.run(at_broker());

        EXPECT_TRUE(contains(broker.requests, "send_reset_desktop a1"));
        EXPECT_TRUE(h.logged("Resetting desktop: a1"));
        // Both outcomes are logged with level 0 and code 0, so a refused reset differs in its text
        // and in the error page, not in the severity of this line.
        EXPECT_TRUE(h.logged(row.log_line, 0, 0));
        EXPECT_EQ(h.view.errors.size(), row.refused ? 1u : 0u);
        EXPECT_EQ(count(broker.requests, "send_get_desktop_list_request"), 1u) << "the list is not fetched again";
        EXPECT_EQ(count(h.view.transcript, "show desktops"), 2u) << "shown once for each choice";
    }
}

// The edit changes two things, the name on the address page and the desktop on the list, while the
// address stays as stored. The entry must be found under its old name, Office, or the save would
// leave two entries.
TEST_F(DesktopTest, ConnectingInEditModeSavesTheEditedConnectionUnderItsOldName)
{
    harness.store_saved_connections({SavedConnectionInfo("Office", "broker.example", "", "", "b1", 3)});
    edit_saved("Office");
    harness.view.answer<BrokerUrlInteraction>(
        "address", [](BrokerUrlInteraction& page) { page.setConnectionName("Office West"); }, Interaction::RESULT_NEXT);
    ScriptedBrokerClient& broker = broker_offering(two_desktops);
    broker.on_connect_desktop(R(), connected_to("127.0.0.9"));
    pick("Alpha", "");

    EXPECT_EQ(harness.run(options().initShowSavedConnections(true)), 2);

    ScriptedVmList* page = harness.view.desktops_page();
    EXPECT_TRUE(page->editing);
    ASSERT_EQ(page->desktops.size(), 2u);
    // The broker sends Alpha first, so finding b1 in front proves that the list was reordered for
    // the edited connection.
    EXPECT_EQ(page->desktops[0].id, "b1") << "the edited connection's desktop comes first";
    // The result is a single entry with the new name and desktop a1 in place of b1. Its kind is
    // expected to be 0, although 3 was stored before.
    EXPECT_EQ(harness.stored_saved_connections(),
              (std::vector<SavedConnectionInfo>{SavedConnectionInfo("Office West", "broker.example", "", "", "a1", 0)}));
    EXPECT_TRUE(harness.logged("Saving Connection Office West as Office"));
}

// RESULT_SAVE stores the desktop without connecting it, so b1 appears in the saved entry but in no
// connect request.
TEST_F(DesktopTest, SavingFromTheListLogsOutForgetsTheAddressAndShowsTheSavedConnections)
{
    ScriptedBrokerClient& broker = broker_offering(two_desktops);
    broker.on_logout(R());
    type_address("broker.example", "Home");
    pick("Beta", "", Interaction::RESULT_SAVE);
    // Nothing is stored when the run starts, so the typed address comes first. The page of saved
    // connections is reached after the save, and the quit is waiting there.
    harness.view.answer("saved connections", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    EXPECT_EQ(harness.stored_saved_connections(),
              (std::vector<SavedConnectionInfo>{SavedConnectionInfo("Home", "broker.example", "", "", "b1", 0)}));
    EXPECT_TRUE(contains(broker.requests, "send_do_logout"));
    EXPECT_FALSE(contains(broker.requests, "send_connect_to_desktop b1"));
    EXPECT_EQ(harness.controller().machine().get_server_url(), "");
    EXPECT_TRUE(contains(harness.view.status_texts(), "Logging out"));
}

// Going back drops the session but neither the broker nor the user name. The first round signs in
// with the start-up password; since that is then forgotten, the second round stops at the login
// page.
TEST_F(DesktopTest, BackFromTheListSignsInAgainToTheSameBrokerWithoutThePassword)
{
    ScriptedBrokerClient& broker = password_broker_offering(two_desktops);
    // This scripts the second round on the same client: a logout that works, a new connect, and a
    // hello that asks for the password again.
    broker.on_logout(R()).on_connect(R(), verified()).on_hello(R(), step(A::AUTH_RESULT_WINDOWS_PASSWORD));
    harness.view.answer("desktops", Interaction::RESULT_BACK);
    harness.view.answer("login", Interaction::RESULT_QUIT);

    harness.run(at_broker().initUserName("frank").initPassWord("pw").initDomain("CORP"));

    EXPECT_TRUE(harness.logged("Logging out.."));
    EXPECT_EQ(count(broker.requests, "send_do_logout"), 1u);
    EXPECT_EQ(count(broker.requests, "send_hello"), 2u) << "the same client connects again";
    EXPECT_EQ(harness.probe_requests.size(), 1u);
    EXPECT_EQ(harness.view.login_page()->pass, "") << "the password is forgotten";
    EXPECT_EQ(harness.view.login_page()->user, "frank");
}

// Signing in again would ask the user nothing and lead straight back to the list. With such a
// broker, going back therefore disconnects and returns to the address page.
TEST_F(DesktopTest, BackFromTheListOfABrokerWithoutSignInDisconnects)
{
    ScriptedBrokerClient& broker = broker_offering(two_desktops, A::AUTH_RESULT_AUTHENTICATED);
    broker.on_logout(R());
    harness.view.answer("desktops", Interaction::RESULT_BACK);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_TRUE(harness.logged("Entered DisconnectingFromBroker state"));
    EXPECT_FALSE(harness.controller().get_connection_broker_client());
    // The flag belongs to the broker just left. If it stayed set, a later broker that does ask for
    // a password would be treated as one without sign-in.
    EXPECT_FALSE(harness.controller().machine().get_no_auth());
}

// The new sign-in needs a clean logout first. When that fails, the attempt is given up: the client
// is disconnected and the password cleared, but the address stays filled in.
TEST_F(DesktopTest, AFailedLogoutWhileSigningInAgainIsShownAndStartsOver)
{
    ScriptedBrokerClient& broker = password_broker_offering(two_desktops);
    broker.on_logout(R(SEVERITY_ERROR, "Session gone", "Logout", "", false));
    harness.view.answer("desktops", Interaction::RESULT_BACK);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    // The restart comes first; the back queued behind it then shows the
    // address page of the fresh start.
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker().initUserName("frank").initPassWord("pw").initDomain("CORP"));

    EXPECT_EQ(harness.view.errors.at(0).text, "Session gone");
    EXPECT_EQ(harness.view.address_page()->url, "broker.example");
    EXPECT_EQ(harness.controller().machine().get_password(), "");
    EXPECT_TRUE(contains(broker.requests, "disconnect_from_broker"));
}

// The same kind of refusal has two ways out. After a manual choice the list comes back so that
// another desktop can be picked; after a preset one, returning to the list would not fit, so the
// dialogue signs out and starts over.
TEST_F(DesktopTest, ARefusedConnectionGoesBackToTheListOrRestartsWhenTheChoiceWasAutomatic)
{
    ScriptedBrokerClient& broker = broker_offering(two_desktops);
    // R() says that the request went through; the refusal is in the connection result passed with
    // it.
    broker.on_connect_desktop(R(), ConnectionBrokerClient::DesktopConnectionResult(
                                       ConnectionBrokerClient::DesktopConnectionResult::DESKTOP_LAUNCH_ERROR,
                                       "Launch failed", "Desktop"));
    pick("Beta", "");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("desktops", Interaction::RESULT_QUIT);
    harness.run(at_broker());
    EXPECT_EQ(harness.view.errors.at(0).type, ErrorInteraction::ERROR_TYPE_ERROR);
    EXPECT_TRUE(harness.logged("Starting Session: Launch failed. Desktop", 1, -500));
    EXPECT_TRUE(contains(harness.view.transcript, "answer desktops quit")) << "the list came back";

    SignInHarness h;
    ScriptedBrokerClient& automatic = broker_offering(h, two_desktops);
    // The chain covers the refused connect and then a full second round, from logout to a new
    // list, because the dialogue is expected to run through the same broker again.
    automatic
        .on_connect_desktop(R(), ConnectionBrokerClient::DesktopConnectionResult(
                                     ConnectionBrokerClient::DesktopConnectionResult::DESKTOP_MAINTENANCE,
                                     "In maintenance", "Desktop"))
        .on_logout(R())
        .on_connect(R(), verified())
        .on_hello(R(), step(A::AUTH_RESULT_AUTHENTICATED))
        .on_desktop_list(R(), desktop_list(two_desktops));
    h.view.answer("error", Interaction::RESULT_NEXT);
    // The address page comes back filled in, so confirming it unchanged is enough to start the
    // second attempt.
    h.view.answer("address", Interaction::RESULT_NEXT);
    h.view.answer("desktops", Interaction::RESULT_QUIT);

    h.run(at_broker().initDesktopId("a1"));

    EXPECT_EQ(h.view.errors.at(0).type, ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    EXPECT_TRUE(contains(automatic.requests, "send_do_logout"));
    // The preset id has to be cleared. Otherwise the second attempt would choose a1 by itself
    // again and run into the same refusal without showing the list.
    EXPECT_EQ(h.controller().machine().getDesktopId(), "");
    EXPECT_TRUE(contains(h.view.transcript, "show desktops")) << "the next attempt lets the user choose";
}

// The rows stand for a free name, which is saved, no name, which saves nothing, and a name already
// taken. In the last case the stored entry keeps its own address, elsewhere.example, and is not
// overwritten.
TEST_F(DesktopTest, ANewConnectionIsSavedOnlyWhenNamedAndNotYetStored)
{
    const struct
    {
        const char* name;
        std::vector<SavedConnectionInfo> before;
        std::vector<SavedConnectionInfo> after;
    } table[] = {
        {"Home", {}, {SavedConnectionInfo("Home", "broker.example", "", "", "b1", 3)}},
        {"", {}, {}},
        {"Home",
         {SavedConnectionInfo("Home", "elsewhere.example", "", "", "", 2)},
         {SavedConnectionInfo("Home", "elsewhere.example", "", "", "", 2)}},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.name);
        SignInHarness h;
        h.store_saved_connections(row.before);
        ScriptedBrokerClient& broker = broker_offering(h, two_desktops);
        broker.on_connect_desktop(R(), connected_to("127.0.0.10"));
        // Holding the row by reference works because the run that calls the lambda is inside the
        // same pass of the loop.
        h.view.answer<BrokerUrlInteraction>(
            "address",
            [&row](BrokerUrlInteraction& page) {
                page.setBrokerUrl("broker.example");
                page.setConnectionName(row.name);
            },
            Interaction::RESULT_NEXT);
        pick(h, "Beta", "");

        EXPECT_EQ(h.run(options()), 2);
        EXPECT_EQ(h.stored_saved_connections(), row.after);
    }
}

// The permissive mode shows an error level whether or not the certificate was verified. In the
// warn mode the check decides: good when verified, alert when the user had to consent. The strict
// mode with a verified certificate is good.
TEST_F(DesktopTest, SecurityIndicatorFollowsTheModeAndTheCertificateCheck)
{
    const struct
    {
        Security::Modes mode;
        bool consent;
        SecurityIndicatorInteraction::ESecurityLevel level;
    } table[] = {
        {Security::MODE_PERMISSIVE, false, SecurityIndicatorInteraction::SECURITY_ERROR},
        {Security::MODE_WARN, false, SecurityIndicatorInteraction::SECURITY_GOOD},
        {Security::MODE_WARN, true, SecurityIndicatorInteraction::SECURITY_ALERT},
        {Security::MODE_STRICT, false, SecurityIndicatorInteraction::SECURITY_GOOD},
        {Security::MODE_PERMISSIVE, true, SecurityIndicatorInteraction::SECURITY_ERROR},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(std::to_string(row.mode) + (row.consent ? " consent" : " verified"));
        SignInHarness h;
        h.probe_answers(B::BROKER_KELM);
        // The indicator is read from the login page, so the hello has to ask for a password to
        // bring that page up.
        h.client(B::BROKER_KELM)
            .on_connect(R(), row.consent ? needs_consent(true) : verified())
            .on_hello(R(), step(A::AUTH_RESULT_WINDOWS_PASSWORD));
        if (row.consent)
            h.view.answer("certificate", Interaction::RESULT_NEXT);
        h.view.answer("login", Interaction::RESULT_QUIT);

        h.run(at_broker().initSecurityMode(row.mode));

        ScriptedDomainLogin* page = h.view.login_page();
        // Without a login page there is nothing to read, so the assertion stops the test before
        // the pointer is used.
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->security_level(), row.level);
        EXPECT_EQ(page->security_text(), "broker.example");
    }
}

// The list request is left unanswered, the user goes back from the status page, and the dialogue
// signs in anew. The old answer then arrives while the login page is open and must be ignored.
TEST_F(DesktopTest, ALateDesktopAnswerAfterTheUserLeftIsDropped)
{
    harness.probe_answers(B::BROKER_KELM);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    // The second hello asks for a password, unlike the first, so that the dialogue rests on the
    // login page when the late answer comes in.
    broker.on_connect(R(), verified())
        .on_hello(R(), step(A::AUTH_RESULT_AUTHENTICATED))
        .on_desktop_list(R(), desktop_list(two_desktops), Timing::Never())
        .on_logout(R())
        .on_connect(R(), verified())
        .on_hello(R(), step(A::AUTH_RESULT_WINDOWS_PASSWORD));
    harness.view.answer("status:Querying broker for available desktops", Interaction::RESULT_BACK);
    // The withheld list is delivered from inside the login page's own answer, just before the
    // quit. That puts it after the new sign-in has begun and before the run ends.
    harness.view.answer<DomainLoginInteraction>(
        "login", [&broker](DomainLoginInteraction&) { broker.deliver_withheld(); }, Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(at_broker()), 1);

    // The desktops' names are logged when a list is taken in, so the missing line shows that the
    // answer was dropped and not merely kept off the screen.
    EXPECT_FALSE(harness.logged("Desktop: name='Alpha a1'"));
    EXPECT_FALSE(contains(harness.view.transcript, "show desktops"));
}
