/*
 * Plays the sign-in dialogue against a scripted broker and scripted pages, and checks which page
 * follows each broker answer, which requests go out, what is logged and what the machine
 * remembers. A test first scripts the broker: broker_saying sets the probe, the connection and the
 * hello, and on_auth and its siblings add later replies. Then it scripts the user's answers page
 * by page, and only then calls run. The last scripted answer is RESULT_QUIT, which ends the run,
 * after which the recorded requests, transcript, errors and log are compared.
 */
#include "tests/pre_session/controller/SignInTestSupport.h"
#include "tests/pre_session/controller/GermanApplication.h"

#include <QCoreApplication>

namespace {

// Table tests make a new SignInHarness for each row and pass it to broker_saying, so requests,
// errors and log lines of one row cannot count in the next. Tests of a single dialogue use the
// fixture's own harness through the short overload.
class AuthenticationTest : public SignInTest
{
protected:
    // A Kelm broker at a start-up address, signed in to with a verified
    // certificate; the hello answers with `hello`.
    ScriptedBrokerClient& broker_saying(SignInHarness& h, const A& hello)
    {
        // The probe's answer and the scripted client have to name the same broker kind, or the
        // dialogue would not meet this script.
        h.probe_answers(B::BROKER_KELM);
        ScriptedBrokerClient& broker = h.client(B::BROKER_KELM);
        broker.on_connect(R(), verified()).on_hello(R(), hello);
        return broker;
    }
    ScriptedBrokerClient& broker_saying(const A& hello) { return broker_saying(harness, hello); }

    // With an address given at start-up, the run goes to the broker without asking for one. A
    // "show address" in a transcript therefore means that the dialogue came back from the broker.
    static PreSessionOptions at_broker() { return options().initServerUrl("broker.example"); }

    // Searches inside each line, so a secret embedded in a longer message is found as well.
    static bool no_line_contains(const SignInHarness& h, const std::string& secret)
    {
        for (const LoggedLine& line : h.log())
            if (line.text.find(secret) != std::string::npos)
                return false;
        return true;
    }
};

}  // namespace

// The hello already carries the first sign-in step. Each row quits at the page expected for its
// step, so the hello must still be the broker's last request.
TEST_F(AuthenticationTest, EachStepTheBrokerNamesLeadsToItsOwnPage)
{
    A disclaimer = step(A::AUTH_RESULT_DISCLAIMER);
    disclaimer.disclaimer = "Be nice.";
    const struct
    {
        A hello;
        const char* log_line;
        const char* page;
    } table[] = {
        {step(A::AUTH_RESULT_WINDOWS_PASSWORD, "", {"CORP", "LAB"}), "Dispatching to Windows password.", "login"},
        {step(A::AUTH_RESULT_SECURID), "Dispatching to SecureID.", "passcode"},
        {disclaimer, "Dispatching to Disclaimer.", "disclaimer"},
    };
    for (const auto& row : table)
    {
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_saying(h, row.hello);
        h.view.answer(row.page, Interaction::RESULT_QUIT);

        // Quitting at a page makes the run return 1.
        EXPECT_EQ(h.run(at_broker()), 1);

        EXPECT_TRUE(h.logged(row.log_line)) << row.page;
        EXPECT_TRUE(contains(h.view.transcript, std::string("show ") + row.page));
        EXPECT_EQ(broker.requests.back(), "send_hello") << "the hello's own step is dispatched without asking";
    }
}

// The hello's domain list and the start-up options meet on the login page. LAB is second in the
// list, so its selection must come from the option and not from the list's order.
TEST_F(AuthenticationTest, StepDetailsReachThePages)
{
    A disclaimer = step(A::AUTH_RESULT_DISCLAIMER);
    disclaimer.disclaimer = "Be nice.";
    broker_saying(step(A::AUTH_RESULT_WINDOWS_PASSWORD, "", {"CORP", "LAB"}));
    harness.view.answer("login", Interaction::RESULT_QUIT);
    harness.run(at_broker().initDomain("LAB").initUserName("alice"));

    ScriptedDomainLogin* login = harness.view.login_page();
    EXPECT_EQ(login->domains, (std::vector<std::string>{"CORP", "LAB"}));
    EXPECT_EQ(login->selected_domain, "LAB");
    EXPECT_EQ(login->user, "alice");
    EXPECT_TRUE(login->username_readonly) << "a known user of a known connection is not retyped";

    SignInHarness h;
    broker_saying(h, disclaimer);
    h.view.answer("disclaimer", Interaction::RESULT_QUIT);
    h.run(at_broker());
    EXPECT_EQ(h.view.disclaimer_page()->text, "Be nice.");
}

// The Kelm broker client's own stand-in for a missing disclaimer shows in
// the user's language; a broker's disclaimer shows as it came.
TEST_F(AuthenticationTest, TheClientsOwnDisclaimerTextShowsInTheUsersLanguage)
{
    // Must stay alive through all rows, since the German texts are looked up while the pages are
    // shown. Without a loaded catalogue the first row would fail for a reason unrelated to the
    // dialogue.
    const GermanApplication german;
    ASSERT_TRUE(german.loaded()) << halv_catalogue_dir();
    const std::pair<const char*, const char*> rows[] = {
        {"No disclaimer text available.", "Für den Haftungsausschluss ist kein Text vorhanden."},
        {"Nur für den Dienstgebrauch.", "Nur für den Dienstgebrauch."},
    };
    // The first text is the client's own and is exchanged for its translation. The second is a
    // broker's text and has to come through unchanged, although the same page shows it.
    for (const auto& [sent, shown] : rows)
    {
        SignInHarness h;
        A disclaimer = step(A::AUTH_RESULT_DISCLAIMER);
        disclaimer.disclaimer = sent;
        broker_saying(h, disclaimer);
        h.view.answer("disclaimer", Interaction::RESULT_QUIT);
        h.run(at_broker());
        // Guards the dereference in the next line, in case the page was never shown.
        ASSERT_NE(h.view.disclaimer_page(), nullptr);
        EXPECT_EQ(h.view.disclaimer_page()->text, shown);
    }
}

TEST_F(AuthenticationTest, AuthenticatedAtHelloGoesStraightToTheDesktopList)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_AUTHENTICATED));
    // The desktop list never arrives, so the dialogue stays at its waiting status, where the
    // scripted answer can quit. Other tests here use the same way to stop just after a successful
    // sign-in.
    broker.on_desktop_list(R(), desktop_list({}), Timing::Never());
    harness.view.answer("status:Querying broker for available desktops", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_TRUE(harness.logged("AUTHENTICATED!"));
    EXPECT_EQ(broker.requests.back(), "send_get_desktop_list_request");
    EXPECT_FALSE(contains(broker.requests, "get_authentication_configuration"));
    // The machine notes that this broker let the user in without any sign-in step.
    EXPECT_TRUE(harness.controller().machine().get_no_auth());
}

TEST_F(AuthenticationTest, CertificateSignInWithoutACardIsExplainedAndTheAddressOfferedAgain)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_CONFIRM_CERT));
    // Leaving the broker sends a logout, and this scripts its reply so that the dialogue can go on
    // to the address page.
    broker.on_logout(R());
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_TRUE(harness.logged("Dispatching to ConfirmCert."));
    EXPECT_TRUE(harness.logged("The broker asks for a certificate sign-in, but no smart card is open", 2, -500));
    // The error list is indexed right after this, so a wrong count has to stop the test here.
    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text,
              "The broker asks for a smart-card sign-in. Insert your smart card and go on: the sign-in with a smart card is chosen.");
    EXPECT_FALSE(contains(broker.requests, "send_certificate_confirmation")) << "nothing to confirm without a card";
    EXPECT_TRUE(contains(broker.requests, "send_do_logout"));
    EXPECT_TRUE(contains(harness.view.transcript, std::string("show address")))
        << "the user can choose another broker";
}

// An error in place of a sign-in method is passed on in the broker's own words and treated as
// catastrophic: once the user has read it, the client logs out and asks for an address. A step
// that is merely unsupported gets a text of the client's own instead, as the next test shows.
TEST_F(AuthenticationTest, AStepInPlaceOfAMethodIsShownAndTheBrokerLeft)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_ERROR, "Passcode screen failed"));
    broker.on_logout(R());
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "Passcode screen failed");
    EXPECT_EQ(harness.view.errors[0].type, ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    EXPECT_TRUE(contains(broker.requests, "send_do_logout"));
}

TEST_F(AuthenticationTest, AnUnsupportedStepIsShownBeforeTheDialogueStartsAgain)
{
    // The numbers go in raw, as a broker could send them; for each the client has no page in this
    // dialogue. The number itself appears only in the log, not in the text shown to the user.
    for (int unsupported : {3, 5, 7, 9, 14, 25})
    {
        SignInHarness h;
        broker_saying(h, step(unsupported));
        h.view.answer("error", Interaction::RESULT_NEXT);
        h.view.answer("address", Interaction::RESULT_QUIT);

        h.run(at_broker());

        EXPECT_TRUE(h.logged("Unsupported authentication result: " + std::to_string(unsupported), 2, -500));
        ASSERT_EQ(h.view.errors.size(), 1u) << unsupported;
        EXPECT_EQ(h.view.errors[0].text, "The broker asked for a sign-in step that this client does not support.");
        EXPECT_TRUE(contains(h.view.transcript, "show address")) << "the dialogue started again";
        // A second probe would mean that the restart had used the start-up address again and could
        // run into the same step without end.
        EXPECT_EQ(h.probe_requests.size(), 1u) << "at the address page, not at the broker";
    }
}

// The hello and the first configuration reply both leave the step open, so the client has to ask
// twice. Only the second reply names the Windows password.
TEST_F(AuthenticationTest, AnUnsettledStepIsAskedAgainAndTheSecondAnswerWaitedFor)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_NONE));
    // Replies scripted for the same request are handed out in the order given. The second one
    // comes later than the first, so a client that gave up after a fixed short wait would miss it.
    broker.on_auth("get_authentication_configuration", R(), step(A::AUTH_RESULT_NONE), Timing::After(1))
        .on_auth("get_authentication_configuration", R(), step(A::AUTH_RESULT_WINDOWS_PASSWORD), Timing::After(4));
    harness.view.answer("login", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_EQ(count(broker.requests, "get_authentication_configuration"), 2u);
    EXPECT_TRUE(contains(harness.view.transcript, "show login")) << "the second answer was waited for";
    EXPECT_EQ(count(harness.view.status_texts(), "Checking Authentication"), 2u);
}

// Covers the user's yes and no, the start-up option that accepts without a page, and a reply that
// does not fit. The request ends in 1 for accepted and 0 for refused. In the third row accepted is
// false but has no effect, because the option answers 1 on its own. The last row shows that an
// accepted disclaimer can still end in an error.
TEST_F(AuthenticationTest, TheDisclaimerAnswerIsSentAsGiven)
{
    const struct
    {
        bool accepted;
        bool silently;
        int reply;
        const char* request;
        bool error_shown;
    } table[] = {
        {true, false, A::AUTH_RESULT_AUTHENTICATED, "send_accept_disclaimer 1", false},
        {false, false, A::AUTH_RESULT_DISCLAIMER_REJECTED, "send_accept_disclaimer 0", true},
        {false, true, A::AUTH_RESULT_AUTHENTICATED, "send_accept_disclaimer 1", false},
        {true, false, A::AUTH_RESULT_ALREADY_AUTHENTICATED, "send_accept_disclaimer 1", true},
    };
    for (const auto& row : table)
    {
        SignInHarness h;
        A disclaimer = step(A::AUTH_RESULT_DISCLAIMER);
        disclaimer.disclaimer = "Terms";
        ScriptedBrokerClient& broker = broker_saying(h, disclaimer);
        broker.on_auth("send_accept_disclaimer", R(), step(row.reply, "Declined"))
            .on_desktop_list(R(), desktop_list({}), Timing::Never())
            .on_logout(R());
        // In the silent row the page must not appear, so no answer is scripted for it.
        if (!row.silently)
            h.view.answer<DisclaimerInteraction>(
                "disclaimer",
                [&row](DisclaimerInteraction& page) { dynamic_cast<ScriptedDisclaimer&>(page).accepted = row.accepted; },
                Interaction::RESULT_NEXT);
        // A refused or unexpected reply shows one error and then leads back to the address page;
        // the other rows go on to wait for the desktop list.
        if (row.error_shown)
        {
            h.view.answer("error", Interaction::RESULT_NEXT);
            h.view.answer("address", Interaction::RESULT_QUIT);
        }
        else
        {
            h.view.answer("status:Querying broker for available desktops", Interaction::RESULT_QUIT);
        }

        h.run(at_broker().initAcceptDisclaimer(row.silently));

        EXPECT_TRUE(contains(broker.requests, row.request)) << row.request;
        EXPECT_EQ(contains(h.view.transcript, "show disclaimer"), !row.silently);
        EXPECT_EQ(h.view.errors.size(), row.error_shown ? 1u : 0u);
        EXPECT_TRUE(h.logged("Auth handler got an answer: " + std::to_string(row.reply)));
        if (!row.error_shown)
        {
            EXPECT_TRUE(h.logged("AuthMethod triggered by a EvAuthenticated"));
        }
    }
}

// Going back is not the same as refusing: no rejection is sent to the broker. The stored address
// is emptied, so the address page starts afresh and the client does not return to the same broker.
TEST_F(AuthenticationTest, LeavingTheDisclaimerForgetsTheAddress)
{
    A disclaimer = step(A::AUTH_RESULT_DISCLAIMER);
    ScriptedBrokerClient& broker = broker_saying(disclaimer);
    broker.on_logout(R());
    harness.view.answer("disclaimer", Interaction::RESULT_BACK);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_FALSE(contains(broker.requests, "send_accept_disclaimer 0"));
    EXPECT_EQ(harness.controller().machine().get_server_url(), "");
}

// User name, password and domain are all known from start-up, so the login page is skipped and the
// first request after the hello already carries them. The password has to show in the recorded
// request and may not show in the log, whose login line names only user and domain.
TEST_F(AuthenticationTest, KnownCredentialsAreSentWithoutAskingAndNeverLogged)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_WINDOWS_PASSWORD));
    broker.on_auth("send_password_authentication", R(), step(A::AUTH_RESULT_AUTHENTICATED))
        .on_desktop_list(R(), desktop_list({}), Timing::Never());
    harness.view.answer("status:Querying broker for available desktops", Interaction::RESULT_QUIT);

    harness.run(at_broker().initUserName("alice").initPassWord("S3cret!pw").initDomain("CORP"));

    EXPECT_TRUE(contains(broker.requests, "send_password_authentication alice | S3cret!pw | CORP"));
    EXPECT_FALSE(contains(harness.view.transcript, "show login"));
    EXPECT_TRUE(harness.logged("Sending login... Username = alice domain = CORP"));
    EXPECT_TRUE(harness.logged("Got auth answer: 1", 3, 0));
    EXPECT_TRUE(no_line_contains(harness, "S3cret!pw"));
}

// Sends the same typed credentials in each row and lets the broker's reply decide. Success goes on
// to the desktops, an expired password to the change page, wrong credentials back to the login
// page. The other refusals show an error and lead to the address page. A renewed request for a
// Windows password shows no error and asks again.
TEST_F(AuthenticationTest, PasswordRepliesDecideTheNextStep)
{
    const struct
    {
        int reply;
        // Severity 2 is shown as an ordinary error and 3 as a catastrophic one; the comparison
        // with 2 further down maps one to the other.
        int shown_severity;  // 0: nothing shown
        const char* next;    // what the user sees next
    } table[] = {
        {A::AUTH_RESULT_AUTHENTICATED, 0, "status:Querying broker for available desktops"},
        {A::AUTH_RESULT_PASSWORD_EXPIRED, 3, "password change"},
        {A::AUTH_RESULT_INVALID_CREDENTIALS, 2, "login"},
        {A::AUTH_RESULT_ACCESS_DENIED, 3, "address"},
        {A::AUTH_RESULT_ALREADY_AUTHENTICATED, 3, "address"},
        {A::AUTH_RESULT_NO_RESOURCE, 3, "address"},
        {A::AUTH_RESULT_UNEXPECTED_METHOD, 3, "address"},
        {A::AUTH_RESULT_OAUTH_CODE_INVALID, 3, "address"},
        {A::AUTH_RESULT_OAUTH_TOKEN_INVALID, 3, "address"},
        {A::AUTH_RESULT_OAUTH_TOKEN_SCOPE, 3, "address"},
        {A::AUTH_RESULT_WINDOWS_PASSWORD, 0, "login"},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.reply);
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_saying(h, step(A::AUTH_RESULT_WINDOWS_PASSWORD, "", {"CORP"}));
        // Replies for all rows are scripted at once. A row uses only those its path reaches, the
        // desktop list after success or the logout after a catastrophic refusal.
        broker.on_auth("send_password_authentication", R(), step(row.reply, "Broker says no"))
            .on_desktop_list(R(), desktop_list({}), Timing::Never())
            .on_logout(R());
        type_credentials(h, "bob", "pw1");
        if (row.shown_severity)
            h.view.answer("error", Interaction::RESULT_NEXT);
        // Where the next page is "login", this is the second login answer: the first types the
        // credentials and the second quits.
        h.view.answer(row.next, Interaction::RESULT_QUIT);

        // A password without a user name is not enough to skip the login page. It is given so that
        // the checks below can tell the start-up password from the typed "pw1".
        h.run(at_broker().initPassWord("stored"));

        // No answer left over means that each scripted page was really shown, which is what proves
        // the row's next page.
        EXPECT_EQ(h.view.steps_left(), 0u);
        if (row.shown_severity)
        {
            ASSERT_EQ(h.view.errors.size(), 1u);
            EXPECT_EQ(h.view.errors[0].text, "Broker says no");
            EXPECT_EQ(h.view.errors[0].type, row.shown_severity > 2 ? ErrorInteraction::ERROR_TYPE_CATASTROPHIC
                                                                    : ErrorInteraction::ERROR_TYPE_ERROR);
        }
        PreSessionMachine& m = h.controller().machine();
        // User name and domain are remembered once the broker has accepted them, and an expired
        // password counts as accepted. After any other reply in the table they stay empty.
        const bool stored = row.reply == A::AUTH_RESULT_AUTHENTICATED || row.reply == A::AUTH_RESULT_PASSWORD_EXPIRED;
        EXPECT_EQ(m.get_username(), stored ? "bob" : "");
        EXPECT_EQ(m.get_domain(), stored ? "CORP" : "");
        // The start-up password survives success and other refusals, but wrong credentials clear
        // it, so that it is not offered again.
        EXPECT_EQ(m.get_password(), row.reply == A::AUTH_RESULT_INVALID_CREDENTIALS ? "" : "stored")
            << "what the user typed is never kept as the password";
        if (row.reply == A::AUTH_RESULT_INVALID_CREDENTIALS)
        {
            EXPECT_EQ(h.view.login_page()->pass, "") << "asked again with an empty password";
        }
    }
}

// The hello asks for OAuth in each row, but that way is taken only when it is enabled at start-up
// and also selected on the broker client. If either is missing, the credentials go out as an
// ordinary password sign-in.
TEST_F(AuthenticationTest, TheEmulatedOAuthCodeCarriesTheCredentialsButNeverReachesTheLog)
{
    const struct
    {
        bool oauth_enabled;
        bool selected;
        bool emulate;
        // With emulation the code is built from what was typed, as user, domain, password and a
        // fixed ending joined by bars. Without it there is no code to send, so the expected
        // request ends right after the space.
        const char* request;
    } table[] = {
        {true, true, true, "send_oauth_authentication carol|CORP|Pa55word|AUTH_SUCCESSFUL_AND_COMPLETE"},
        {true, true, false, "send_oauth_authentication "},
        {true, false, true, "send_password_authentication carol | Pa55word | CORP"},
        {false, true, true, "send_password_authentication carol | Pa55word | CORP"},
    };
    for (const auto& row : table)
    {
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_saying(h, step(A::AUTH_RESULT_OAUTH, "", {"CORP"}));
        broker.select_oauth(row.selected);
        broker.on_auth("send_oauth_authentication", R(), step(A::AUTH_RESULT_AUTHENTICATED))
            .on_auth("send_password_authentication", R(), step(A::AUTH_RESULT_AUTHENTICATED))
            .on_desktop_list(R(), desktop_list({}), Timing::Never());
        // Emulation needs the login page to collect the credentials. The row without it gets them
        // as start-up options below and must not show that page.
        if (row.emulate)
            type_credentials(h, "carol", "Pa55word");
        h.view.answer("status:Querying broker for available desktops", Interaction::RESULT_QUIT);

        PreSessionOptions o = at_broker().initOauthEnabled(row.oauth_enabled).initEmulateOauth(row.emulate);
        if (!row.emulate)
            o.initUserName("carol").initPassWord("Pa55word");
        h.run(o);

        EXPECT_TRUE(contains(broker.requests, row.request)) << row.request;
        EXPECT_TRUE(h.logged("Dispatching to OAUTH."));
        EXPECT_EQ(contains(h.view.transcript, "show login"), row.emulate)
            << "without emulation the stored values are sent as they are";
        // The password is part of the emulated code, so logging the code would give it away just
        // as logging the password would.
        EXPECT_TRUE(no_line_contains(h, "Pa55word"));
    }
}

// Follows one user through an expired password, a new one the broker finds too weak, and a second
// that it takes. Each refusal shows its error first and then the change page; no logout comes in
// between.
TEST_F(AuthenticationTest, AnExpiredPasswordIsChangedAndAWeakOneAskedForAgain)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_WINDOWS_PASSWORD, "", {"CORP"}));
    broker.on_auth("send_password_authentication", R(), step(A::AUTH_RESULT_PASSWORD_EXPIRED, "Expired"))
        .on_auth("send_new_password", R(), step(A::AUTH_RESULT_WEAK_PASSWORD, "Too weak"))
        .on_auth("send_new_password", R(), step(A::AUTH_RESULT_AUTHENTICATED))
        .on_desktop_list(R(), desktop_list({}), Timing::Never());
    log_in("dave", "old-pw", "CORP");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    // Returns a script for one showing of the page. The new password is captured by copy, because
    // the script runs later, inside run, when the argument is gone. Its check runs at both
    // showings, and the second proves that the rejected "abc" was cleared from the box.
    auto change = [](const std::string& fresh) {
        return [fresh](PasswordChangeInteraction& page) {
            auto& scripted = dynamic_cast<ScriptedPasswordChange&>(page);
            EXPECT_EQ(scripted.new_password1, "") << "new boxes start empty";
            scripted.old_password = "old-pw";
            scripted.new_password1 = fresh;
            scripted.new_password2 = fresh;
        };
    };
    harness.view.answer<PasswordChangeInteraction>("password change", change("abc"), Interaction::RESULT_NEXT);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer<PasswordChangeInteraction>("password change", change("N3w-Str0ng"), Interaction::RESULT_NEXT);
    harness.view.answer("status:Querying broker for available desktops", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    // The first request is compared with itself, as its text does not matter here. The rest must
    // match in number and order, so an extra sign-in or a logout would fail the test.
    EXPECT_EQ(broker.requests,
              (std::vector<std::string>{
                  broker.requests[0], "send_hello", "send_password_authentication dave | old-pw | CORP",
                  "send_new_password CORP | dave | old-pw | abc | abc",
                  "send_new_password CORP | dave | old-pw | N3w-Str0ng | N3w-Str0ng", "send_get_desktop_list_request"}));
    ASSERT_EQ(harness.view.errors.size(), 2u);
    EXPECT_EQ(harness.view.errors[0].text, "Expired");
    EXPECT_EQ(harness.view.errors[1].text, "Too weak");
    // A weak password is an ordinary error, which is why the change page comes back instead of the
    // address page.
    EXPECT_EQ(harness.view.errors[1].type, ErrorInteraction::ERROR_TYPE_ERROR);
    EXPECT_EQ(harness.view.password_change_page()->info, "Update password for CORP\\dave");
    // The changed password is kept by the machine, unlike one typed on the login page, and only
    // the accepted one, not the weak "abc".
    EXPECT_EQ(harness.controller().machine().get_password(), "N3w-Str0ng");
    EXPECT_TRUE(harness.logged("Sending password update ... Username = dave Domain = CORP"));
    EXPECT_TRUE(no_line_contains(harness, "N3w-Str0ng"));
    EXPECT_TRUE(no_line_contains(harness, "old-pw"));
}

// Giving up the change leads back to the login page within the same broker session. The page is
// counted twice, once for the first sign-in and once after the cancel.
TEST_F(AuthenticationTest, CancellingThePasswordChangeReturnsToTheSignInPage)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_WINDOWS_PASSWORD, "", {"CORP"}));
    broker.on_auth("send_password_authentication", R(), step(A::AUTH_RESULT_PASSWORD_EXPIRED, "Expired"));
    log_in("dave", "old-pw", "CORP");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("password change", Interaction::RESULT_CANCEL);
    harness.view.answer("login", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_EQ(count(harness.view.transcript, "show login"), 2u);
    EXPECT_FALSE(contains(broker.requests, "send_do_logout")) << "the broker session goes on";
}

// Each row sends the same passcode and changes only the reply, which picks the next prompt. The
// reply may also leave this method altogether, for the Windows password, a disclaimer or the
// desktop list.
TEST_F(AuthenticationTest, SecurIDRepliesLeadToTheirPrompts)
{
    const struct
    {
        int reply;
        const char* next;
        const char* log_line;
    } table[] = {
        {A::AUTH_RESULT_SECURID, "passcode", "Handle SecurID response: SecurID"},
        {A::AUTH_RESULT_SECURID_NEXT_TOKEN, "token", "SecurID: Partially Accepted."},
        {A::AUTH_RESULT_SECURID_NEW_PIN, "new pin", "SecurID: Pin Expired."},
        {A::AUTH_RESULT_SECURID_WAIT, "wait for token", "SecurID: Waiting for next token."},
        {A::AUTH_RESULT_WINDOWS_PASSWORD, "login", "SecurID: switch to Windows Password Authentication."},
        {A::AUTH_RESULT_AUTHENTICATED, "status:Querying broker for available desktops", "AUTHENTICATED!!"},
        {A::AUTH_RESULT_DISCLAIMER, "disclaimer", "SecurID: further authentication step 10."},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.next);
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_saying(h, step(A::AUTH_RESULT_SECURID));
        broker.on_auth("send_securid_authentication", R(), step(row.reply))
            .on_desktop_list(R(), desktop_list({}), Timing::Never());
        h.view.answer<RsaPasscodeInteraction>(
            "passcode",
            [](RsaPasscodeInteraction& page) {
                page.set_username("erin");
                page.set_passcode("123456");
            },
            Interaction::RESULT_NEXT);
        // In the first row the next page is the passcode page again, so it has two scripted
        // answers: the first fills it in and the second quits.
        h.view.answer(row.next, Interaction::RESULT_QUIT);

        h.run(at_broker());

        EXPECT_TRUE(contains(broker.requests, "send_securid_authentication erin | 123456"));
        EXPECT_TRUE(h.logged(row.log_line));
        EXPECT_TRUE(h.logged("SendingSecurID normal exit"));
        EXPECT_TRUE(no_line_contains(h, "123456"));
        // When the same step is asked for again, the user name stays filled in but the passcode
        // does not.
        if (row.reply == A::AUTH_RESULT_SECURID)
        {
            EXPECT_EQ(h.view.passcode_page()->code, "") << "the passcode is asked for afresh";
            EXPECT_EQ(h.view.passcode_page()->user, "erin");
        }
    }
}

// Chains the four prompts in one sign-in: the reply to each request names the next prompt, from
// passcode to next token, new PIN and the wait, until the last one authenticates.
TEST_F(AuthenticationTest, SecurIDNextTokenNewPinAndWaitSendWhatTheUserGave)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_SECURID));
    broker.on_auth("send_securid_authentication", R(), step(A::AUTH_RESULT_SECURID_NEXT_TOKEN))
        .on_auth("send_securid_token_code", R(), step(A::AUTH_RESULT_SECURID_NEW_PIN))
        .on_auth("send_securid_pinchange", R(), step(A::AUTH_RESULT_SECURID_WAIT))
        .on_auth("send_securid_wait", R(), step(A::AUTH_RESULT_AUTHENTICATED))
        .on_desktop_list(R(), desktop_list({}), Timing::Never());
    harness.view.answer<RsaPasscodeInteraction>(
        "passcode", [](RsaPasscodeInteraction& p) { p.set_username("erin"), p.set_passcode("111111"); },
        Interaction::RESULT_NEXT);
    harness.view.answer<EnterTokenInteraction>(
        "token", [](EnterTokenInteraction& p) { p.set_token("222222"); }, Interaction::RESULT_NEXT);
    harness.view.answer<EnterPinInteraction>(
        "new pin", [](EnterPinInteraction& p) { p.set_pin1("4321"), p.set_pin2("4321"); }, Interaction::RESULT_NEXT);
    harness.view.answer("wait for token", Interaction::RESULT_NEXT);
    harness.view.answer("status:Querying broker for available desktops", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    // Skips the first two requests, the connection and the hello, and compares the rest exactly,
    // so each value must be sent once and in the order the user gave it.
    EXPECT_EQ(std::vector<std::string>(broker.requests.begin() + 2, broker.requests.end()),
              (std::vector<std::string>{"send_securid_authentication erin | 111111", "send_securid_token_code 222222",
                                        "send_securid_pinchange 4321 | 4321", "send_securid_wait",
                                        "send_get_desktop_list_request"}));
    EXPECT_TRUE(contains(harness.view.status_texts(), "Setting New Pin"));
    EXPECT_TRUE(contains(harness.view.status_texts(), "Notifying next token ready"));
}

// The user cancels while asked to wait for the next token. The broker is not told that the token
// is ready, and the dialogue goes on to the address page.
TEST_F(AuthenticationTest, CancellingTheWaitForTheNextTokenSendsNothing)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_SECURID));
    broker.on_auth("send_securid_authentication", R(), step(A::AUTH_RESULT_SECURID_WAIT));
    harness.view.answer("passcode", Interaction::RESULT_NEXT);
    harness.view.answer("wait for token", Interaction::RESULT_CANCEL);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    EXPECT_FALSE(contains(broker.requests, "send_securid_wait"));
    EXPECT_TRUE(harness.logged("WaitingForNextToken bailing..."));
}

// Two ways in which a passcode sign-in fails and starts again. First come replies the client
// cannot act on, each with a harness of its own; then, on the fixture's harness, a user who
// cancels while the request is still running.
TEST_F(AuthenticationTest, UnsupportedSecurIDRepliesAndAUserCancelInTheSamePassRestart)
{
    for (int reply : {0, 3})
    {
        SCOPED_TRACE(reply);
        SignInHarness h;
        ScriptedBrokerClient& broker = broker_saying(h, step(A::AUTH_RESULT_SECURID));
        broker.on_auth("send_securid_authentication", R(), step(reply));
        h.view.answer("passcode", Interaction::RESULT_NEXT);
        h.view.answer("error", Interaction::RESULT_NEXT);
        h.view.answer("address", Interaction::RESULT_QUIT);
        h.run(at_broker());
        EXPECT_TRUE(h.logged("Unsupported authentication result: " + std::to_string(reply), 2, -500));
        EXPECT_EQ(h.view.errors.size(), 1u) << reply;
        // One probe in total: the restart stops at the address page and does not go back to the
        // start-up address.
        EXPECT_EQ(h.probe_requests.size(), 1u) << reply;
    }

    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_SECURID));
    // The reply is delayed so that the status page is still up when the user cancels. It would be
    // a success, which makes the checks below meaningful: the cancel has to win over it.
    broker.on_auth("send_securid_authentication", R(), step(A::AUTH_RESULT_AUTHENTICATED), Timing::After(1));
    harness.view.answer("passcode", Interaction::RESULT_NEXT);
    harness.view.answer("status:Authenticating", Interaction::RESULT_CANCEL);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "User cancelled.");
    // A cancel is an ordinary error, while a broker's refusal in the next test is catastrophic.
    EXPECT_EQ(harness.view.errors[0].type, ErrorInteraction::ERROR_TYPE_ERROR);
    EXPECT_FALSE(contains(broker.requests, "send_get_desktop_list_request")) << "the reply is not acted on";
    EXPECT_EQ(harness.probe_requests.size(), 1u);
}

// An error reply to a passcode carries a text of its own, which is shown as it came, and then the
// broker is left with a logout.
TEST_F(AuthenticationTest, ARefusedPasscodeShowsTheBrokersReasonAndStepsBack)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_SECURID));
    broker.on_auth("send_securid_authentication", R(), step(A::AUTH_RESULT_ERROR, "Passcode not accepted"))
        .on_logout(R());
    harness.view.answer("passcode", Interaction::RESULT_NEXT);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    // An error is a reply the client knows, so it must not be reported as an unsupported one as
    // well.
    EXPECT_FALSE(harness.logged("Unsupported authentication result: -1", 2, -500));
    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "Passcode not accepted");
    EXPECT_EQ(harness.view.errors[0].type, ErrorInteraction::ERROR_TYPE_CATASTROPHIC) << "severity 3";
    EXPECT_TRUE(contains(broker.requests, "send_do_logout"));
}

// Here the request itself fails, and the failure is reported before the call returns, not by a
// later reply. The client has to cope with being answered in the middle of its own call.
TEST_F(AuthenticationTest, ASecurIDOperationRefusedInsideTheCallIsShownThenTheBrokerLeft)
{
    ScriptedBrokerClient& broker = broker_saying(step(A::AUTH_RESULT_SECURID));
    broker.on_auth("send_securid_authentication", R("error - unimplemented auth method", "send_securid_authentication", false),
                   A(), Timing::Inline())
        .on_logout(R());
    harness.view.answer("passcode", Interaction::RESULT_NEXT);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(at_broker());

    // Exactly one error: the failure must not be shown once from inside the call and again when
    // the step finishes.
    EXPECT_EQ(harness.view.errors.size(), 1u);
    // The sending step still runs to its regular end, as it does for a reply that comes later.
    EXPECT_TRUE(harness.logged("SendingSecurID normal exit"));
    EXPECT_TRUE(contains(broker.requests, "send_do_logout"));
}
