/*
 * Connects the sign-in controller with a test harness. The controller's getters hand out pages,
 * each made on first use and then kept; harness requests come in through handlePreSessionRequest,
 * are dispatched by type, and store an answer in the same kept pages. m_lock guards the making of
 * pages, while m_harness_lock guards two counters that tell the controller whether a request was
 * handled since its last update(). Sign-in steps that have no page here are logged and give null.
 */
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/impls/testView/PreSessionView_Test.h"

#include "Tools/testview_client/testviewcmd.pb.h"
#include "pre_session/view/impls/testView/BrokerUrlInteraction_Test.h"
#include "pre_session/view/impls/testView/CertFailInteraction_Test.h"
#include "pre_session/view/impls/testView/ConnectionManagerInteraction_Test.h"
#include "pre_session/view/impls/testView/DisclaimerInteraction_Test.h"
#include "pre_session/view/impls/testView/DomainLoginInteraction_Test.h"
#include "pre_session/view/impls/testView/SessionStatsQuery.h"
#include "pre_session/view/impls/testView/VmListInteraction_Test.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/View.h"
#include "session_base/view/impls/testView/ErrorInteraction_Test.h"
#include "session_base/view/impls/testView/ResponseStatus.h"

namespace
{
using Request = TestViewCmd::Request;
using Response = TestViewCmd::Response;
using ResponsePtr = std::shared_ptr<Response>;
using ResponseStatus = TestViewServer::ResponseStatus;

const char* const kHandler = "handlePreSessionRequest";

// Builds the UNEXPECTED_STATE response. An empty text adds no argument, so the reader does not get
// a blank one.
ResponsePtr unexpected_state(const std::string& text)
{
    ResponsePtr response = ResponseStatus::create_response(Response::UNEXPECTED_STATE, nullptr);
    if (!text.empty())
        response->add_return_args(text);
    return response;
}

// Pairs the result given to a page with the name written to the log, so that both come from the
// same choice.
struct Navigation
{
    Interaction::EResultType result;
    const char* name;
};

Navigation navigation_for(Request::NavigationType type)
{
    switch (type)
    {
    case Request::ACCEPT:
        return {Interaction::RESULT_NEXT, "ACCEPT"};
    case Request::CANCEL:
        return {Interaction::RESULT_CANCEL, "CANCEL"};
    // BACK shares its branch with default: a navigation type not named above also goes back and is
    // logged as BACK.
    case Request::BACK:
    default:
        return {Interaction::RESULT_BACK, "BACK"};
    }
}
}  // namespace

PreSessionView_Test::PreSessionView_Test(View& view) : m_view(view) {}

PreSessionView_Test::~PreSessionView_Test() = default;

void PreSessionView_Test::update()
{
    std::lock_guard<std::mutex> guard(m_harness_lock);
    // Marks every request handled so far as seen. With 3 handled, both counters are 3 and the next
    // wait sleeps until a fourth request makes them differ.
    m_requests_seen = m_requests_handled;
}

bool PreSessionView_Test::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_harness_lock);
    // The condition is checked before sleeping, so a request handled between update() and this
    // call ends the wait at once, and a spurious wakeup does not. The result is true after a
    // timeout too; it does not tell whether the harness acted.
    m_harness_acted.wait_until(lock, deadline, [this] { return m_requests_handled != m_requests_seen; });
    return true;
}

void PreSessionView_Test::show(Interaction* interaction)
{
    if (interaction)
        interaction->show_interaction();
}

void PreSessionView_Test::dismiss(Interaction* interaction)
{
    if (interaction)
        interaction->hide_interaction();
}

StatusInteraction* PreSessionView_Test::get_status_interaction()
{
    return m_view.get_status_interaction();
}

// Gives the one kept error page. An existing page takes the new text only when replace_text is
// set; a page made by this call starts with the text in either case.
ErrorInteraction_Test* PreSessionView_Test::error(const std::string& text, bool replace_text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_error)
        m_error = std::make_shared<ErrorInteraction_Test>(text);
    else if (replace_text)
        m_error->setErrorMsg(text);
    return m_error.get();
}

ErrorInteraction* PreSessionView_Test::get_error_interaction(const std::string& text, ErrorInteraction::ErrorType)
{
    return error(text, true);
}

ErrorInteraction_Test* PreSessionView_Test::get_error_interaction()
{
    // The placeholder is used only if no error page exists yet; otherwise the page keeps the
    // message it has.
    return error("<uninitialized>", false);
}

Interaction* PreSessionView_Test::get_launchInteraction()
{
    // There is no launch page here; unlike the unsupported sign-in steps, this is not logged.
    return nullptr;
}

ConnectionManagerInteraction* PreSessionView_Test::get_connection_manager_interaction(
    std::weak_ptr<SettingsManager> settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the call that makes the page passes its settings on; later calls get the same page and
    // their argument is ignored.
    if (!m_connection_manager)
        m_connection_manager = std::make_shared<ConnectionManagerInteraction_Test>(std::move(settings));
    return m_connection_manager.get();
}

BrokerUrlInteraction_Test* PreSessionView_Test::broker_url(PreSessionController* controller)
{
    // The controller and the harness's requests both come through here on their own threads; the
    // lock makes sure they get the same page. The raw pointer stays valid because m_broker_url
    // keeps the page.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_broker_url)
        m_broker_url = std::make_shared<BrokerUrlInteraction_Test>(controller);
    return m_broker_url.get();
}

BrokerUrlInteraction* PreSessionView_Test::get_broker_url_interaction(PreSessionController* controller)
{
    return broker_url(controller);
}

DomainLoginInteraction_Test* PreSessionView_Test::domain_login(std::weak_ptr<SettingsManager> settings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Whichever side asks first makes the page, and its settings are the ones used. A request from
    // the harness that comes first makes it with an empty settings pointer.
    if (!m_domain_login)
        m_domain_login = std::make_shared<DomainLoginInteraction_Test>(std::move(settings));
    return m_domain_login.get();
}

DomainLoginInteraction* PreSessionView_Test::get_domain_login_interaction(std::weak_ptr<SettingsManager> settings)
{
    return domain_login(std::move(settings));
}

CertFailInteraction* PreSessionView_Test::get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                                    const Security::X509CertInfo& cert,
                                                                    const std::string& host)
{
    // The view's lock is held while set_failure takes the page's own lock. Keep that order: a page
    // that called back into the view under its lock could deadlock.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_cert_fail)
        m_cert_fail = std::make_shared<CertFailInteraction_Test>(can_continue, reason, cert, host);
    else
        m_cert_fail->set_failure(can_continue, reason, cert, host);  // the kept page shows this failure
    return m_cert_fail.get();
}

VmListInteraction_Test* PreSessionView_Test::vm_list()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_vm_list)
        m_vm_list = std::make_shared<VmListInteraction_Test>();
    return m_vm_list.get();
}

VmListInteraction* PreSessionView_Test::get_vm_list_interaction()
{
    return vm_list();
}

DisclaimerInteraction* PreSessionView_Test::get_disclaimer_interaction(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The text is handed over on both paths, so a second disclaimer does not show the words of the
    // first.
    if (!m_disclaimer)
        m_disclaimer = std::make_shared<DisclaimerInteraction_Test>(text);
    else
        m_disclaimer->set_text(text);  // the kept page shows this text
    return m_disclaimer.get();
}

// The nullptr_t result converts to any pointer type, so each getter below can return this call
// directly. The operation name is used only for the log line.
std::nullptr_t PreSessionView_Test::not_supported(const char* operation)
{
    // A broker may ask for any sign-in step; one this view cannot show is
    // logged and left to the controller, which handles a missing page.
    client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE,
               "Internal error detected: Contact service and send this log file (%s: the test view has no "
               "such page)",
               operation);
    return nullptr;
}

RsaPasscodeInteraction* PreSessionView_Test::get_rsa_passcode_interaction()
{
    return not_supported("get_rsa_passcode_interaction");
}

SmartcardCertSelectInteraction* PreSessionView_Test::get_smartcard_cert_select_interaction(std::shared_ptr<SCard>)
{
    return not_supported("get_smartcard_cert_select_interaction");
}

SmartcardPinInteraction* PreSessionView_Test::get_smartcard_pin_interaction(std::weak_ptr<SettingsManager>)
{
    return not_supported("get_smartcard_pin_interaction");
}

WaitForNextTokenInteraction* PreSessionView_Test::get_wait_for_next_token_interaction(std::weak_ptr<SettingsManager>)
{
    return not_supported("get_wait_for_next_token_interaction");
}

EnterPinInteraction* PreSessionView_Test::get_enter_pin_interaction(std::weak_ptr<SettingsManager>)
{
    return not_supported("get_enter_pin_interaction");
}

EnterTokenInteraction* PreSessionView_Test::get_enter_token_interaction()
{
    return not_supported("get_enter_token_interaction");
}

PasswordChangeInteraction* PreSessionView_Test::get_password_change_interaction()
{
    return not_supported("get_password_change_interaction");
}

ResponsePtr PreSessionView_Test::handlePreSessionRequest(std::shared_ptr<Request> request)
{
    // A null request gets a null response and is not counted, so it does not wake the controller.
    if (!request)
        return ResponsePtr();
    // The request is handled before it is counted, and without m_harness_lock. When the controller
    // wakes, the answer is already stored in its page.
    ResponsePtr response = handle_request(*request);
    {
        std::lock_guard<std::mutex> guard(m_harness_lock);
        ++m_requests_handled;
    }
    // Notifying after the block means a woken waiter does not run straight into a lock still held
    // here. The count was changed under the lock, so the wakeup cannot be missed.
    m_harness_acted.notify_all();
    return response;
}

// Picks the handler by request type. The sign-in handlers return null when they have nothing to
// report, and an unknown type gives null as well; both still count as handled.
ResponsePtr PreSessionView_Test::handle_request(const Request& request)
{
    switch (request.type())
    {
    case Request::SET_BROKER_URL:
        return set_broker_url(request);
    case Request::SET_DOMAIN_LOGIN:
        return set_domain_login(request);
    case Request::SET_DESKTOP:
        return set_desktop(request);
    case Request::NAVIGATION_REQ:
        return navigate(request);
    case Request::IN_SESSION_QUERY:
        return in_session_query(request);
    default:
        return ResponsePtr();
    }
}

ResponsePtr PreSessionView_Test::set_broker_url(const Request& request)
{
    const auto& payload = request.request_set_broker_url();
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received SET_BROKER_URL %s", kHandler, payload.url().c_str());
    // The page may not exist yet, in which case it is made here without a controller, and the
    // answer waits in it.
    BrokerUrlInteraction_Test* page = broker_url(nullptr);
    // The flag must be set before the address, since setBrokerUrl finishes the page. Any URL type
    // other than DIRECT clears a flag left from an earlier answer.
    page->setDirectConnection(payload.url_type() == Request::DIRECT);
    page->setBrokerUrl(payload.url());
    return ResponsePtr();
}

ResponsePtr PreSessionView_Test::set_domain_login(const Request& request)
{
    const auto& payload = request.request_set_domain_login();
    // A fixed mask goes into the log in place of the password, so neither its text nor its length
    // shows.
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received SET_DOMAIN_LOGIN %s %s %s", kHandler,
               payload.username().c_str(), "********", payload.domain().c_str());
    domain_login(std::weak_ptr<SettingsManager>())
        ->set_domain_login(payload.username(), payload.password(), payload.domain());
    return ResponsePtr();
}

ResponsePtr PreSessionView_Test::set_desktop(const Request& request)
{
    const auto& payload = request.request_set_desktop_name();
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received SET_DESKTOP %s reset_desktop=%s", kHandler,
               payload.desktop().c_str(), payload.reset_desktop() ? "yes" : "no");
    VmListInteraction_Test* page = vm_list();
    // One request type serves two actions: the flag chooses between resetting the desktop and
    // connecting to it. Both look the desktop up by the given text and report whether it was
    // found.
    const bool found = payload.reset_desktop() ? page->reset_desktop(payload.desktop())
                                               : page->set_desktop(payload.desktop());
    // A failed lookup is reported with the text that was asked for: "Lab" gives "Could not find a
    // match for desktop:Lab".
    if (!found)
        return unexpected_state("Could not find a match for desktop:" + payload.desktop());
    return ResponsePtr();
}

ResponsePtr PreSessionView_Test::navigate(const Request& request)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "%s: Received NAVIGATION_REQ", kHandler);
    // Navigation goes to whichever page is current, not to a page named in the request; with none,
    // the harness gets UNEXPECTED_STATE without a text.
    Interaction* current = ResponseStatus::current_interaction();
    if (!current)
        return unexpected_state(std::string());
    const Navigation navigation = navigation_for(request.request_dialog_navigation().type());
    // Pages that can be answered take result and finish in one call; any other interaction gets
    // the two steps below.
    if (auto* answerable = dynamic_cast<AnswerableInteraction*>(current))
    {
        answerable->answer(navigation.result);
    }
    else
    {
        // The result is set before the finished flag, so code that sees the page finished does not
        // read an old result.
        current->set_result_interaction(navigation.result);
        current->setFinished(true);
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "\tNAVIGATION_REQ type:%s", navigation.name);
    return ResponsePtr();
}

ResponsePtr PreSessionView_Test::in_session_query(const Request& request)
{
    const Request::InSessionQueryType type = request.in_session_query().query_type();
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK, "TestView: receive IN_SESSION_QUERY %d", int(type));
    // Session statistics are the only query answered before a session; any other type is refused
    // with its number at the end of the text, so type 7 ends in ":7".
    if (type == Request::IN_SESSION_QUERY_SESSION_STATS)
        return query_session_statistics();
    return unexpected_state("Unexpected topology query request encountered during pre-session:" +
                            std::to_string(int(type)));
}
