// The sign-in pages of the test view as the harness sees them (the pending
// page) and as the controller sees them (results, finished flags, values),
// driven through the request handler the server calls.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>

#include "broker_client_utils/X509CertInfo.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "session_base/view/impls/testView/ErrorInteraction_Test.h"
#include "pre_session/view/impls/testView/PreSessionView_Test.h"
#include "session_base/view/impls/testView/StatusInteraction_Test.h"
#include "session_base/view/impls/testView/ResponseStatus.h"
#include "tests/fixtures/views/InertView.h"

namespace
{
using TestViewCmd::Request;
using TestViewCmd::Response;
using ResponseStatus = TestViewServer::ResponseStatus;

// Only what the sign-in view asks of its view: the status interaction.
class StatusOnlyView : public InertView
{
public:
    // Created on the first call and kept, so later calls return the same object; the caller gets a
    // plain pointer and does not own it.
    StatusInteraction* get_status_interaction() const override
    {
        if (!m_status_interaction)
            m_status_interaction = std::make_shared<StatusInteraction_Test>();
        return m_status_interaction.get();
    }
};

// Nearly every field gets a value of its own, so a page that mixes up subject and issuer, or the
// two dates, fails the comparison. Only the subject's common name varies between calls.
Security::X509CertInfo certificate(const std::string& common_name)
{
    Security::X509CertInfo cert;
    cert.issued_to_common_name = common_name;
    cert.issued_to_organization = "Org";
    cert.issued_to_organizational_unit = "Unit";
    cert.serial_number = "0A1B";
    cert.issued_by_common_name = "Test CA";
    cert.issued_by_organization = "CA Org";
    cert.issued_by_organizational_unit = "CA Unit";
    cert.valid_not_before = "01/01/2026 (DD/MM/YYYY)";
    cert.valid_not_after = "01/01/2027 (DD/MM/YYYY)";
    cert.sha1_fingerprint = "AA BB ";
    cert.md5_fingerprint = "CC DD ";
    return cert;
}

ConnectionBrokerClient::DesktopInfo desktop(const std::string& name, const std::string& id)
{
    ConnectionBrokerClient::DesktopInfo info;
    info.name = name;
    info.id = id;
    return info;
}

// The pending page lives in ResponseStatus, outside the fixture, so it is cleared before and after
// each test; otherwise one test's page would still be pending in the next.
class TestPagesTest : public ::testing::Test
{
protected:
    void SetUp() override { ResponseStatus::Clear(); }
    void TearDown() override { ResponseStatus::Clear(); }

    // What the harness would be answered with now, numbered as the server
    // numbers it.
    Response pending() const
    {
        auto page = ResponseStatus::Inspect();
        EXPECT_TRUE(page);
        if (!page)
            return Response();
        // The id is set on a copy, which leaves the published page as it was. With nothing
        // pending, the failure is recorded above and an empty Response lets the test run on.
        Response copy = *page;
        copy.set_response_trans_id(1);
        return copy;
    }

    // A null result means there is no direct answer; what the request did is then read from the
    // interaction itself.
    std::shared_ptr<Response> handle(const Request& request)
    {
        return pages.handlePreSessionRequest(std::make_shared<Request>(request));
    }

    // Shows the page as the controller's run loop does: show, then clear.
    void run(Interaction& interaction)
    {
        pages.show(&interaction);
        // A page can already be finished, from its making or from an earlier answer. Clearing the
        // flag after show() is what makes a later isFinished() speak of a new answer.
        interaction.setFinished(false);
    }

    // Declared before `pages`, which is constructed with a reference to it; members are built in
    // this order and destroyed in reverse.
    StatusOnlyView view;
    PreSessionView_Test pages{view};
};

// Sets only the id and the type. Tests that need a payload add it to the result, and some send the
// bare request on purpose.
Request request(Request::RequestType type)
{
    Request r;
    r.set_request_trans_id(1);
    r.set_type(type);
    return r;
}

Request broker_url(const std::string& url, Request::URLType type)
{
    Request r = request(Request::SET_BROKER_URL);
    r.mutable_request_set_broker_url()->set_url(url);
    r.mutable_request_set_broker_url()->set_url_type(type);
    return r;
}

Request desktop_choice(const std::string& name, bool reset)
{
    Request r = request(Request::SET_DESKTOP);
    r.mutable_request_set_desktop_name()->set_desktop(name);
    // The field is left absent rather than set to false, so a plain choice is sent without any
    // reset flag.
    if (reset)
        r.mutable_request_set_desktop_name()->set_reset_desktop(true);
    return r;
}

Request navigation(Request::NavigationType type)
{
    Request r = request(Request::NAVIGATION_REQ);
    r.mutable_request_dialog_navigation()->set_type(type);
    return r;
}

TEST_F(TestPagesTest, BrokerAddressFromTheHarness)
{
    BrokerUrlInteraction* page = pages.get_broker_url_interaction(nullptr);
    run(*page);
    EXPECT_EQ(pending().page(), Response::ENTER_BROKER_URL);
    EXPECT_FALSE(page->isFinished());

    // An accepted address brings no direct answer; its effect shows in the page's flag, result and
    // values.
    EXPECT_FALSE(handle(broker_url("https://127.0.0.1:8443", Request::DIRECT)));
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(page->getBrokerUrl(), "https://127.0.0.1:8443");
    EXPECT_TRUE(page->isDirectConnection());

    // Sent without another showing: a second address still reaches the same page and replaces the
    // connection type.
    handle(broker_url("https://127.0.0.1:9443", Request::BROKERED));
    EXPECT_FALSE(page->isDirectConnection());
    EXPECT_EQ(pages.get_broker_url_interaction(nullptr), page) << "kept for the life of the view";
}

TEST_F(TestPagesTest, AnAnswerRightAfterPublishingIsNotLost)
{
    DomainLoginInteraction* page = pages.get_domain_login_interaction({});
    pages.show(page);
    // The harness answers before the controller's run loop clears the flag.
    Request login = request(Request::SET_DOMAIN_LOGIN);
    login.mutable_request_set_domain_login()->set_username("alice");
    login.mutable_request_set_domain_login()->set_password("pw");
    login.mutable_request_set_domain_login()->set_domain("CORP");
    handle(login);
    // This is the clear that run() would do right after show(), arriving late. It must not wipe an
    // answer given since the page was shown, or the controller would wait for one that has already
    // come.
    page->setFinished(false);
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
    EXPECT_EQ(page->username(), "alice");
    EXPECT_EQ(page->password(), "pw");
    EXPECT_EQ(page->domain(), "CORP");

    // The next showing waits for a new answer.
    run(*page);
    EXPECT_FALSE(page->isFinished());
}

TEST_F(TestPagesTest, AnswerForAPageNotShownIsKeptButTheNextShowingWaitsAgain)
{
    BrokerUrlInteraction* page = pages.get_broker_url_interaction(nullptr);
    // Nothing has been shown yet, but the handler still finds the broker page and stores the
    // address in it.
    handle(broker_url("https://127.0.0.1:1", Request::BROKERED));
    EXPECT_TRUE(page->isFinished());
    // Here the answer came before show(), so the clear takes effect, unlike an answer given
    // between show() and the clear. Only the finished flag is dropped; the stored address stays.
    run(*page);
    EXPECT_FALSE(page->isFinished());
    EXPECT_EQ(page->getBrokerUrl(), "https://127.0.0.1:1");
}

// `unexpected` says whether the handler returns a page at once, while `result` and `id` are what
// the interaction holds afterwards. `name` becomes part of the test name, so it must be unique and
// made of letters, digits and underscores.
struct DesktopRow
{
    const char* name;
    const char* asked;
    bool reset;
    bool unexpected;
    Interaction::EResultType result;
    const char* id;
};

// GoogleTest finds this overload by argument type and prints the row's name in failures instead of
// the raw bytes of the struct.
void PrintTo(const DesktopRow& row, std::ostream* out)
{
    *out << row.name;
}

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DesktopChoiceTest : public TestPagesTest, public ::testing::WithParamInterface<DesktopRow>
{
};

TEST_P(DesktopChoiceTest, ChoosesByExactNameFirstInListOrder)
{
    const DesktopRow& row = GetParam();
    VmListInteraction* page = pages.get_vm_list_interaction();
    // Two desktops share the name "Linux", so the id is what tells which of them was taken.
    page->set_desktop_list({desktop("Windows A", "win-a"), desktop("Linux", "lin-1"), desktop("Linux", "lin-2")});
    run(*page);
    const Response shown = pending();
    // Stops the test before the indexed reads below could go past the end of the list.
    ASSERT_EQ(shown.return_args_size(), 3);
    EXPECT_EQ(shown.return_args(0), "Windows A");
    EXPECT_EQ(shown.return_args(2), "Linux");

    const auto answer = handle(desktop_choice(row.asked, row.reset));
    EXPECT_EQ(bool(answer), row.unexpected);
    if (answer)
    {
        EXPECT_EQ(answer->page(), Response::UNEXPECTED_STATE);
        ASSERT_EQ(answer->return_args_size(), 1);
        EXPECT_EQ(answer->return_args(0), std::string("Could not find a match for desktop:") + row.asked);
        // The handler leaves numbering to the server, so the id is filled in before checking that
        // no required field is missing.
        answer->set_response_trans_id(1);
        EXPECT_TRUE(answer->IsInitialized());
    }
    // A name that matches nothing still finishes the page with the same result as a match. Only
    // the empty id tells the two apart, so code that reads the result must look at the id as well.
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), row.result);
    EXPECT_EQ(page->desktop_id(), row.id);
}

// Asking for "Linux" passes over "Windows A" and stops at lin-1, never reaching lin-2. "windows a"
// matches nothing because case counts. A reset changes the result to RESULT_NEW_CONNECTION but not
// how the name is looked up, as the two reset rows show.
INSTANTIATE_TEST_SUITE_P(
    Rows, DesktopChoiceTest,
    ::testing::Values(DesktopRow{"known", "Windows A", false, false, Interaction::RESULT_NEXT, "win-a"},
                      DesktopRow{"duplicate_name", "Linux", false, false, Interaction::RESULT_NEXT, "lin-1"},
                      DesktopRow{"unknown", "Windows B", false, true, Interaction::RESULT_NEXT, ""},
                      DesktopRow{"other_case", "windows a", false, true, Interaction::RESULT_NEXT, ""},
                      DesktopRow{"reset_known", "Linux", true, false, Interaction::RESULT_NEW_CONNECTION, "lin-1"},
                      DesktopRow{"reset_unknown", "Mac", true, true, Interaction::RESULT_NEW_CONNECTION, ""}),

    [](const auto& info) { return std::string(info.param.name); });

// The harness picks a desktop but no window mode: the session must open in
// the mode the sign-in handed the page ("-f" or "-w"), not always windowed.
TEST_F(TestPagesTest, DesktopChoiceKeepsTheWindowModeHandedToThePage)
{
    VmListInteraction* page = pages.get_vm_list_interaction();
    page->set_desktop_list({desktop("Windows A", "win-a")});
    // Going false, true, false on one page covers a change in both directions, so neither a fixed
    // mode nor one left over from the previous round would pass.
    for (bool windowed : {false, true, false})
    {
        page->setViewWindowed(windowed);
        run(*page);
        ASSERT_FALSE(handle(desktop_choice("Windows A", false)));
        EXPECT_EQ(page->getViewWindowed(), windowed) << "handed windowed=" << windowed;
    }
}

// With `with_payload` false, `type` is not sent at all and only `result` matters.
struct NavigationRow
{
    const char* name;
    bool with_payload;
    Request::NavigationType type;
    Interaction::EResultType result;
};

void PrintTo(const NavigationRow& row, std::ostream* out)
{
    *out << row.name;
}

class NavigationTest : public TestPagesTest, public ::testing::WithParamInterface<NavigationRow>
{
};

TEST_P(NavigationTest, AnswersThePendingPage)
{
    CertFailInteraction* page = pages.get_cert_fail_interaction(true, "reason", certificate("host"), "127.0.0.1");
    run(*page);
    // Starts as a request with no navigation part, which is what the no_payload row sends; the
    // other rows replace it.
    Request r = request(Request::NAVIGATION_REQ);
    if (GetParam().with_payload)
        r = navigation(GetParam().type);
    EXPECT_FALSE(handle(r));
    EXPECT_TRUE(page->isFinished());
    EXPECT_EQ(page->result_interaction(), GetParam().result);
}

// The no_payload row pins down that a navigation request without its payload counts as BACK.
INSTANTIATE_TEST_SUITE_P(Rows, NavigationTest,
                         ::testing::Values(NavigationRow{"accept", true, Request::ACCEPT, Interaction::RESULT_NEXT},
                                           NavigationRow{"cancel", true, Request::CANCEL, Interaction::RESULT_CANCEL},
                                           NavigationRow{"back", true, Request::BACK, Interaction::RESULT_BACK},
                                           NavigationRow{"no_payload", false, Request::BACK,
                                                         Interaction::RESULT_BACK}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestPagesTest, NavigationWithoutAPageOfThisViewIsUnexpected)
{
    // SetUp() has emptied the pending slot, so there is no interaction to finish and the handler
    // has to answer by itself.
    auto answer = handle(navigation(Request::ACCEPT));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::UNEXPECTED_STATE);
    EXPECT_EQ(answer->return_args_size(), 0);

    // A page of the session code has no interaction behind it.
    ResponseStatus::Set(ResponseStatus::create_response(Response::IN_SESSION_VIEW_ACTIVE, nullptr), nullptr);
    answer = handle(navigation(Request::ACCEPT));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::UNEXPECTED_STATE);
}

TEST_F(TestPagesTest, NavigationFinishesTheStatusPage)
{
    StatusInteraction* status = pages.get_status_interaction();
    status->set_my_status_text("Determining endpoint type", "test");
    run(*status);
    EXPECT_EQ(pending().return_args(0), "Determining endpoint type");
    // The text is taken when the page is shown, so this change stays invisible to the harness
    // until another show().
    status->set_my_status_text("later text", "test");
    EXPECT_EQ(pending().return_args(0), "Determining endpoint type") << "a shown page does not change";
    // Navigation still finishes the live interaction, even though the published page is a snapshot
    // of its earlier text.
    handle(navigation(Request::CANCEL));
    EXPECT_TRUE(status->isFinished());
    EXPECT_EQ(status->result_interaction(), Interaction::RESULT_CANCEL);
}

TEST_F(TestPagesTest, CertificatePageReportsTheCurrentFailure)
{
    CertFailInteraction* first =
        pages.get_cert_fail_interaction(false, "refused", certificate("first.example"), "first-host");
    EXPECT_TRUE(first->isFinished()) << "made finished, as a page that needs no answer";
    // Needed before pending(): getting the interaction fills it in, but only showing it publishes
    // the page.
    run(*first);
    EXPECT_FALSE(first->isFinished());
    Response shown = pending();
    ASSERT_TRUE(shown.IsInitialized());
    EXPECT_EQ(shown.page(), Response::CERTIFICATE_FAIL_MSG);
    ASSERT_TRUE(shown.has_security_mode());
    // The page was made with false as its first argument, so it is a refusal and not a mere
    // warning: warning_only is unset and the mode is SECURITY_ERROR.
    EXPECT_EQ(shown.security_mode().mode(), Response::SECURITY_ERROR);
    const auto& failure = shown.certificate_failure();
    EXPECT_FALSE(failure.warning_only());
    EXPECT_EQ(failure.host_name(), "first-host");
    EXPECT_EQ(failure.cert_info().issued_to().common_name(), "first.example");
    EXPECT_EQ(failure.cert_info().issued_to().organization(), "Org");
    EXPECT_EQ(failure.cert_info().issued_by().common_name(), "Test CA");
    EXPECT_EQ(failure.cert_info().issued_by().organizational_unit(), "CA Unit");
    EXPECT_EQ(failure.cert_info().serial_no(), "0A1B");
    EXPECT_EQ(failure.cert_info().issue_date(), "01/01/2026 (DD/MM/YYYY)");
    EXPECT_EQ(failure.cert_info().expire_date(), "01/01/2027 (DD/MM/YYYY)");
    // The order is part of what is checked: MD5 first, then SHA1. The text is passed on unchanged,
    // including its trailing space.
    ASSERT_EQ(failure.cert_info().fingerprints_size(), 2);
    EXPECT_EQ(failure.cert_info().fingerprints(0).type(), Response::SIGNATURE_ALGORITHM_MD5);
    EXPECT_EQ(failure.cert_info().fingerprints(0).fingerprint(), "CC DD ");
    EXPECT_EQ(failure.cert_info().fingerprints(1).type(), Response::SIGNATURE_ALGORITHM_SHA1);

    CertFailInteraction* second =
        pages.get_cert_fail_interaction(true, "expired", certificate("second.example"), "second-host");
    // The same object is reused for the next failure, so a pointer from the earlier call now
    // describes the second certificate. The checks below make sure that no value of the first one
    // survives.
    EXPECT_EQ(second, first);
    run(*second);
    shown = pending();
    EXPECT_TRUE(shown.certificate_failure().warning_only());
    EXPECT_EQ(shown.certificate_failure().host_name(), "second-host");
    EXPECT_EQ(shown.certificate_failure().cert_info().issued_to().common_name(), "second.example");
}

TEST_F(TestPagesTest, DisclaimerPageReportsTheCurrentText)
{
    DisclaimerInteraction* page = pages.get_disclaimer_interaction("Be nice.");
    run(*page);
    EXPECT_EQ(pending().page(), Response::DISCLAIMER_MSG);
    EXPECT_EQ(pending().return_args(0), "Be nice.");
    // Asking again with another text returns the same page, and the new text reaches the harness
    // with the next showing.
    EXPECT_EQ(pages.get_disclaimer_interaction("Be kind."), page);
    run(*page);
    EXPECT_EQ(pending().return_args(0), "Be kind.");
    // ACCEPT does two things here: it sets the disclaimer's own accepted flag and finishes the
    // page with RESULT_NEXT.
    handle(navigation(Request::ACCEPT));
    EXPECT_TRUE(page->get_accepted());
    EXPECT_EQ(page->result_interaction(), Interaction::RESULT_NEXT);
}

TEST_F(TestPagesTest, SecurityIndicatorTravelsWithTheLoginPage)
{
    DomainLoginInteraction* page = pages.get_domain_login_interaction({});
    // Has to come before run(), because the page carries the indicator as it stood when it was
    // shown.
    page->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_GOOD, "127.0.0.1");
    run(*page);
    const Response shown = pending();
    EXPECT_EQ(shown.page(), Response::ENTER_DOMAIN_LOGIN);
    EXPECT_EQ(shown.security_mode().mode(), Response::SECURITY_GOOD);
    EXPECT_EQ(shown.security_mode().text(), "127.0.0.1");
    EXPECT_FALSE(shown.has_respond_domain_login());
    // Hiding the shown login page withdraws it, leaving nothing pending for the harness to read.
    page->hide_interaction();
    EXPECT_TRUE(ResponseStatus::is_empty());
}

// `prepare` is a plain function pointer, so the lambdas in the rows must not capture anything. It
// runs after the page is made and before it is shown.
struct ErrorRow
{
    const char* name;
    void (*prepare)(ErrorInteraction&);
    const char* reported;
};

void PrintTo(const ErrorRow& row, std::ostream* out)
{
    *out << row.name;
}

class ErrorPageTest : public TestPagesTest, public ::testing::WithParamInterface<ErrorRow>
{
};

TEST_P(ErrorPageTest, ReportsPrefixAndMessage)
{
    // Made with ERROR_TYPE_INFO, yet the as_made row expects "Error:", so this argument does not
    // choose the prefix. Only the calls made in `prepare` change it.
    ErrorInteraction* page = pages.get_error_interaction("first message", ErrorInteraction::ERROR_TYPE_INFO);
    GetParam().prepare(*page);
    run(*page);
    const Response shown = pending();
    EXPECT_EQ(shown.page(), Response::ERROR_MSG);
    ASSERT_EQ(shown.return_args_size(), 1);
    EXPECT_EQ(shown.return_args(0), GetParam().reported);
}

// The options rows keep the message and change only the prefix: 1 gives "Info:", 2 | 4 = 6 gives
// "Alert:", and 3 gives "Error:" rather than a mix of 1 and 2. The last row needs setMsg() of the
// test class; the reference cast throws if the page is of another type. Its kind 7 has no prefix,
// so the text is reported bare.
INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorPageTest,
    ::testing::Values(ErrorRow{"as_made", [](ErrorInteraction&) {}, "Error:first message"},
                      ErrorRow{"info", [](ErrorInteraction& e) { e.setInfoMsg("fyi"); }, "Info:fyi"},
                      ErrorRow{"warning", [](ErrorInteraction& e) { e.setWarningMsg("careful"); }, "Alert:careful"},
                      ErrorRow{"options_warning", [](ErrorInteraction& e) { e.setOptions(2 | 4); }, "Alert:first message"},
                      ErrorRow{"options_info", [](ErrorInteraction& e) { e.setOptions(1); }, "Info:first message"},
                      ErrorRow{"options_three", [](ErrorInteraction& e) { e.setOptions(3); }, "Error:first message"},
                      ErrorRow{"no_prefix_kind",
                               [](ErrorInteraction& e) { dynamic_cast<ErrorInteraction_Test&>(e).setMsg("raw", 7); },
                               "raw"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestPagesTest, LaterErrorsReuseThePageWithTheNewMessage)
{
    ErrorInteraction* first = pages.get_error_interaction("one", ErrorInteraction::ERROR_TYPE_ERROR);
    ErrorInteraction* second = pages.get_error_interaction("two", ErrorInteraction::ERROR_TYPE_CATASTROPHIC);
    EXPECT_EQ(first, second);
    run(*second);
    EXPECT_EQ(pending().return_args(0), "Error:two");
    // The overload without arguments hands back the existing page and must not reset its message.
    EXPECT_EQ(pages.get_error_interaction(), first);
    run(*first);
    EXPECT_EQ(pending().return_args(0), "Error:two") << "asking without a message keeps it";
}

TEST_F(TestPagesTest, TopologyQueriesDuringSignInAreUnexpected)
{
    // Both topology queries are refused in the same way, with the numeric value of the query type
    // at the end of the text, so the expected string is built from the enumerator.
    for (auto type : {Request::IN_SESSION_QUERY_CURRENT_CLIENT_TOPOLOGY, Request::IN_SESSION_QUERY_CURRENT_VM_TOPOLOGY})
    {
        Request r = request(Request::IN_SESSION_QUERY);
        r.mutable_in_session_query()->set_query_type(type);
        const auto answer = handle(r);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->page(), Response::UNEXPECTED_STATE);
        EXPECT_EQ(answer->return_args(0),
                  "Unexpected topology query request encountered during pre-session:" + std::to_string(int(type)));
    }
}

TEST_F(TestPagesTest, StatisticsQueryIsAnsweredWithACompleteStatusPage)
{
    Request r = request(Request::IN_SESSION_QUERY);
    r.mutable_in_session_query()->set_query_type(Request::IN_SESSION_QUERY_SESSION_STATS);
    const auto answer = handle(r);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->page(), Response::IN_SESSION_STATUS);
    ASSERT_TRUE(answer->has_in_session_status_msg());
    answer->set_response_trans_id(1);
    EXPECT_TRUE(answer->IsInitialized());
    // Either outcome is accepted, as statistics may not be available where the test runs. A
    // failure must then name its cause, and a success must carry the statistics.
    if (answer->in_session_status_msg().return_code() == Response::ACTION_REQUEST_FAILED)
    {
        ASSERT_EQ(answer->return_args_size(), 1);
        // rfind() with position 0 can match only at the start, so a result of 0 means that the
        // text begins with this prefix.
        EXPECT_EQ(answer->return_args(0).rfind("problem with HALV_MGMT_STAT_", 0), 0u);
    }
    else
    {
        EXPECT_TRUE(answer->in_session_status_msg().has_session_stats());
    }
}

TEST_F(TestPagesTest, OtherRequestsGetNoDirectAnswer)
{
    // Bare requests are enough, since only the lack of a direct answer is checked; a null result
    // converts to false.
    for (auto type : {Request::QUERY_STATUS, Request::IN_SESSION_MENU_SELECT, Request::IN_SESSION_MOUSE_INPUT})
        EXPECT_FALSE(handle(request(type)));
}

TEST_F(TestPagesTest, EveryPublishedPageIsComplete)
{
    // The inputs are as bare as possible, such as a certificate with no fields filled in, so each
    // page has to set its required fields even when it has little to report.
    std::vector<Interaction*> shown = {
        pages.get_broker_url_interaction(nullptr),
        pages.get_domain_login_interaction({}),
        pages.get_cert_fail_interaction(true, "r", Security::X509CertInfo(), "h"),
        pages.get_vm_list_interaction(),
        pages.get_disclaimer_interaction("d"),
        pages.get_error_interaction("e", ErrorInteraction::ERROR_TYPE_ERROR),
        pages.get_status_interaction(),
    };
    for (Interaction* interaction : shown)
    {
        run(*interaction);
        // Each showing replaces the pending page, so this reads the one just shown. On failure the
        // message lists the required fields that are missing.
        const Response page = pending();
        EXPECT_TRUE(page.IsInitialized()) << page.InitializationErrorString();
    }
}

TEST_F(TestPagesTest, PagesThisViewCannotShowAreMissingNotFatal)
{
    // A page this view cannot show is reported as a null pointer, so callers must check the result
    // before using it.
    EXPECT_EQ(pages.get_rsa_passcode_interaction(), nullptr);
    EXPECT_EQ(pages.get_password_change_interaction(), nullptr);
    EXPECT_EQ(pages.get_enter_token_interaction(), nullptr);
    EXPECT_EQ(pages.get_enter_pin_interaction({}), nullptr);
    EXPECT_EQ(pages.get_smartcard_pin_interaction({}), nullptr);
    EXPECT_EQ(pages.get_wait_for_next_token_interaction({}), nullptr);
    EXPECT_EQ(pages.get_smartcard_cert_select_interaction(nullptr), nullptr);
    EXPECT_EQ(pages.get_launchInteraction(), nullptr);
    // Callers may pass such a null straight on, so both calls have to accept it without crashing.
    pages.show(nullptr);
    pages.dismiss(nullptr);
}

TEST_F(TestPagesTest, SavedConnectionsPagePublishesNothing)
{
    // Puts a known page in the slot first. Neither showing nor hiding the saved connections page
    // may replace or clear it, whereas hiding a shown login page empties the slot.
    ResponseStatus::Set(ResponseStatus::create_response(Response::STATUS_MSG, nullptr), nullptr);
    Interaction* page = pages.get_connection_manager_interaction({});
    run(*page);
    page->hide_interaction();
    EXPECT_EQ(pending().page(), Response::STATUS_MSG);
}
}  // namespace
