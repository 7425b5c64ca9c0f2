/*
 * Runs a session with the broker over a replaceable transport. Requests typically go one way: a
 * send method has kelm_requests build the XML and posts it with a completion, and the matching
 * handle method checks the reply, has kelm_auth or kelm_desktops interpret it and calls the
 * caller's handler. A client certificate, a successful connect and a disconnect can each replace
 * the transport. m_transport_mutex guards that member and the hello locale, while the gate's mutex
 * keeps keep-alives away from a client being destroyed. A keep-alive takes the gate's mutex first,
 * so never lock the gate while holding the transport mutex.
 */
#include "broker_kelm_client/KelmBrokerClient.h"

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/WorkerThreadHttpsXmlClient.h"
#include "broker_client_tools/HttpsXmlClientKeepAlive.h"
#include "broker_client_utils/broker_log.h"
#include "broker_kelm_client/KelmAuthentication.h"
#include "broker_kelm_client/KelmDesktops.h"
#include "broker_kelm_client/KelmReplyChecks.h"
#include "broker_kelm_client/KelmRequests.h"

#include <openssl/x509.h>

uint32_t KelmBrokerClient::StaticType = BROKER_TYPE_CODE_KELM;

namespace {

// One limit for every post in this file: post, post_repeatable and send_hello all pass it on.
const int kReplySeconds = 30;
const char* const kLogoutRequest = "<do-logout/>";
const char* const kOauthSignature =
    "virtual void KelmBrokerClient::send_oauth_authentication(const std::string &, AuthenticationHandler)";

void trace_entry(const char* signature)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, "ENTRY: %s", signature);
}

} // namespace

// The gate is a separate shared object because keep-alive callbacks hold it too: it can outlive
// this client, and its raw pointer back is what tells them whether the client is still there.
KelmBrokerClient::KelmBrokerClient(std::shared_ptr<IHttpsXmlClient> transport, KelmClientOptions options)
    : m_options(std::move(options)), m_transport(std::move(transport)),
      m_keepalive_gate(std::make_shared<KeepAliveGate>())
{
    trace_entry(__PRETTY_FUNCTION__);
    m_keepalive_gate->client = this;
}

// The order matters: pending final requests get their chance while the transport still exists,
// then the gate is closed, and only then are the transport references given up.
KelmBrokerClient::~KelmBrokerClient()
{
    trace_entry(__PRETTY_FUNCTION__);
    // The decorator drops what its worker has not begun when it goes.
    finish_final_requests(*current_transport(), m_options.final_request_limit, kLogoutRequest);
    {
        // Waits for a keep-alive already under way; none reaches this client later.
        std::lock_guard<std::mutex> lock(m_keepalive_gate->mutex);
        // From here a callback that still holds the gate finds null and does nothing. The lock is
        // released before m_transport_mutex is taken below, which keeps the two from being nested
        // the wrong way round.
        m_keepalive_gate->client = nullptr;
    }
    // After a successful connect both members can own the same decorator. Moving them into locals
    // lets the last release happen below, outside m_transport_mutex.
    std::shared_ptr<IHttpsXmlClient> holder = std::move(m_keepalive_holder);
    std::shared_ptr<IHttpsXmlClient> transport;
    {
        std::lock_guard<std::mutex> lock(m_transport_mutex);
        transport = std::move(m_transport);
    }
    // The last references. The decorator's worker is not waited for (it may
    // be inside a handshake a card never signs): it reaches nothing of this
    // client any more, the gate being closed, and drops the results it
    // still gets.
    holder.reset();
    transport.reset();
    end_completions();
}

// Returns a counted copy, so the transport a caller is using stays alive even if the member is
// replaced meanwhile. The lock covers only the copy, not the call made on it.
std::shared_ptr<IHttpsXmlClient> KelmBrokerClient::current_transport()
{
    std::lock_guard<std::mutex> lock(m_transport_mutex);
    return m_transport;
}

void KelmBrokerClient::update()
{
    // A local reference: a completion may replace the transport member.
    current_transport()->update(false);
}

bool KelmBrokerClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // Held here: a completion may replace the transport or release this client.
    std::shared_ptr<IHttpsXmlClient> transport = current_transport();
    return transport->wait_for_work(deadline);
}

uint32_t KelmBrokerClient::broker_type() const
{
    return BROKER_TYPE_CODE_KELM;
}

std::string KelmBrokerClient::name() const
{
    return "Kelm";
}

void KelmBrokerClient::set_rsa_signing_handler(const RsaSigningHandler& handler)
{
    // Kept as well as passed on, because disconnect_from_broker has to give it to the fresh
    // transport.
    m_signing_handler = handler;
    current_transport()->set_rsa_signing_handler(handler);
}

void KelmBrokerClient::set_client_certificate(x509_st* certificate)
{
    // Drops the reference to the earlier certificate. A null argument thus clears the stored one,
    // and the null is also passed to the transport below.
    m_client_certificate.reset();
    // X509_up_ref adds a reference of this client's own, which X509_free gives back later; the
    // caller keeps its own. If the count cannot be raised nothing is stored, so that X509_free
    // never releases a reference that was not taken.
    if (certificate != nullptr && X509_up_ref(certificate) == 1)
        m_client_certificate.reset(certificate, X509_free);
    // A smart card signs inside the handshakes: they run off the caller's
    // thread from now on.
    if (certificate != nullptr) {
        std::lock_guard<std::mutex> lock(m_transport_mutex);
        m_transport = run_on_worker_thread(m_transport);
    }
    // Read again rather than reused from before, so the certificate goes to the worker-thread
    // wrapper that may just have been installed.
    current_transport()->set_client_certificate(certificate);
}

// Connection.

bool KelmBrokerClient::connect_to_broker(const std::string& url, const std::string& product_name,
                                         const std::string& product_version, const std::string& platform,
                                         const std::string& locale, Security::Modes mode, const std::string&,
                                         bool, BrokerConnectedHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // These four values are stored before the connect is started, so they are in place when its
    // result arrives.
    m_product_name = product_name;
    m_product_version = product_version;
    m_platform = platform;
    m_locale = locale;
    {
        std::lock_guard<std::mutex> lock(m_transport_mutex);
        // A second copy of the locale for send_hello, which a keep-alive may call from outside the
        // caller's thread; m_locale is written without the lock.
        m_hello_locale = locale;
    }
    // A screen answered in an earlier session must not count in this one: a left-over
    // "windows-password-expired" would make the first expired-password screen look like a refused
    // new password.
    m_calling_auth_method.clear();
    current_transport()->connect(
        url, mode,
        while_alive([this, handler](IHttpsXmlClient::ConnectResult result) {
            handle_connect_to_broker(result, handler);
        }),
        std::chrono::milliseconds(kConnectLimit), "443");
    // Says only that the attempt was started. Success or failure arrives through the handler.
    return true;
}

// Wraps the current transport in a decorator that calls back at m_options.keepalive_period, then
// makes the decorator the transport, so that later requests pass through it.
void KelmBrokerClient::start_keepalive()
{
    std::shared_ptr<KeepAliveGate> gate = m_keepalive_gate;
    // Captures the gate, not `this`. The mutex stays held during send_hello, which is why the
    // destructor, by taking the same mutex, waits for a hello being sent. The empty handler marks
    // the request as a keep-alive.
    auto keepalive = [gate] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        if (gate->client)
            gate->client->send_hello(SendHelloResponseHandler());
    };
    std::shared_ptr<IHttpsXmlClient> decorator(
        CreateHttpsXmlClientKeepAlive(current_transport(), m_options.keepalive_period, keepalive));
    {
        std::lock_guard<std::mutex> lock(m_transport_mutex);
        m_transport = decorator;
    }
    // The new decorator is in place before the old one is let go, and the old one goes outside
    // m_transport_mutex, since a keep-alive under way needs that mutex to finish.
    std::shared_ptr<IHttpsXmlClient> previous = std::move(m_keepalive_holder);
    m_keepalive_holder = decorator;
    previous.reset();
}

// Success alone has an effect here, installing the keep-alive; the other cases only write to the
// log. What the caller learns comes from the report at the end.
void KelmBrokerClient::handle_connect_to_broker(const IHttpsXmlClient::ConnectResult& result,
                                                const BrokerConnectedHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    const char* signature = __PRETTY_FUNCTION__;
    switch (result.value) {
    case IHttpsXmlClient::ConnectResult::CONNECT_OK:
        start_keepalive();
        break;
    case IHttpsXmlClient::ConnectResult::CONNECT_ERROR:
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK,
                           "%s: Couldn't connect to the broker:'%s','%s'", signature, result.err_msg.c_str(),
                           result.typ_msg.c_str());
        break;
    case IHttpsXmlClient::ConnectResult::CONNECT_ABORTED:
    case IHttpsXmlClient::ConnectResult::CONNECT_CERT_FAILURE:
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "%s: Invalid certificate error: %s, %s continue", signature, result.err_msg.c_str(),
                           result.warning_only ? "can" : "cannot");
        break;
    case IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT:
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "%s: No connection within %d seconds",
                           signature, static_cast<int>(kConnectLimit.count()));
        break;
    default:
        break;
    }
    // Reached for every result value, unknown ones included. On success the keep-alive decorator
    // is already the transport, so a request the handler sends at once goes through it.
    report_connect_result(result, handler, AbortedConnect::AsCertificateFailure);
}

// Ends the connection and, if the options can make transports, prepares a new one so that the
// client can connect again. The stored signing handler and certificate are carried over; the
// keep-alive is not, as the next successful connect adds it.
void KelmBrokerClient::disconnect_from_broker()
{
    trace_entry(__PRETTY_FUNCTION__);
    // The logout is posted without waiting for it, right before this: it
    // goes out before the connection does, or the log says it did not.
    finish_final_requests(*current_transport(), m_options.final_request_limit, kLogoutRequest);
    // Not under the lock: the decorator waits for a keep-alive under way,
    // which itself needs the lock to read the transport.
    current_transport()->disconnect();
    // Without a factory the disconnected transport stays in place and is used for the next
    // connect.
    if (!m_options.make_transport)
        return;
    std::shared_ptr<IHttpsXmlClient> fresh = m_options.make_transport();
    // The wrapper goes on first, so that the handler and the certificate set below reach the
    // transport through it, the same arrangement set_client_certificate makes.
    if (fresh && m_client_certificate)
        fresh = run_on_worker_thread(std::move(fresh));
    if (fresh && m_signing_handler)
        fresh->set_rsa_signing_handler(m_signing_handler);
    if (fresh && m_client_certificate)
        fresh->set_client_certificate(m_client_certificate.get());
    // The fresh transport is fully set up before others can see it. If the old one is the
    // keep-alive decorator, m_keepalive_holder still owns it, so this assignment does not destroy
    // it under the lock.
    std::lock_guard<std::mutex> lock(m_transport_mutex);
    m_transport = std::move(fresh);
}

// Reply checks.

const xml_lookup::Node* KelmBrokerClient::get_response_node(const IHttpsXmlClient::PostResult& result,
                                                          const ErrorResponseHandler& on_error)
{
    // Two checks in turn: first the envelope, then an error result inside it. A null return means
    // on_error has already been called, so the caller must return without reporting again.
    const kelm_reply::ResponseCheck check = kelm_reply::check_envelope(result);
    if (check.error) {
        on_error(*check.error);
        return nullptr;
    }
    if (check_for_error_result(check.response, on_error))
        return nullptr;
    return check.response;
}

// The handlers take different result types after the BrokerResult. Naming them as Empty fills
// those places with default values: response_or_report<AuthResult> calls handler(error,
// AuthResult()) on failure. Handler itself is deduced from the argument.
template <typename... Empty, typename Handler>
const xml_lookup::Node* KelmBrokerClient::response_or_report(const IHttpsXmlClient::PostResult& result,
                                                             const Handler& handler)
{
    return get_response_node(result, [&](BrokerResult error) { handler(error, Empty()...); });
}

// True means the error was found and reported. The node is dereferenced at once, so it must not be
// null.
bool KelmBrokerClient::check_for_error_result(const xml_lookup::Node* node, const ErrorResponseHandler& on_error)
{
    trace_entry(__PRETTY_FUNCTION__);
    const std::optional<BrokerResult> error = kelm_reply::check_for_error_result(*node);
    if (error)
        on_error(*error);
    return error.has_value();
}

// For requests that act on the broker: authentication steps, desktop connection, reset and logout.
// Requests that only fetch something go through post_repeatable instead.
void KelmBrokerClient::post(const std::string& document, IHttpsXmlClient::HttpPostHandler completion)
{
    current_transport()->http_post(document, completion, kReplySeconds);
}

// Used for the configuration, tunnel and desktop list requests. Think twice before moving a
// request here from post: it has to bear being sent more than once.
void KelmBrokerClient::post_repeatable(const std::string& document, IHttpsXmlClient::HttpPostHandler completion)
{
    // An empty path: the transport's default, as http_post uses.
    current_transport()->http_post_repeatable(std::string(), document, completion, kReplySeconds);
}

// Locale and configuration.

void KelmBrokerClient::send_hello(SendHelloResponseHandler handler)
{
    std::shared_ptr<IHttpsXmlClient> transport;
    std::string locale;
    {
        // Transport and locale are read under one lock, so both belong to the same moment. That is
        // also why this method posts directly instead of going through post().
        std::lock_guard<std::mutex> lock(m_transport_mutex);
        transport = m_transport;
        locale = m_hello_locale;
    }
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK, "%s -> %s", locale.c_str(),
                       locale.c_str());
    // The locale is bound to the completion, so the reply is reported with the locale that was
    // sent, even if another connect has changed the member since.
    transport->http_post(kelm_requests::set_locale(locale),
                         completion(&KelmBrokerClient::handle_send_hello, handler, locale), kReplySeconds);
}

void KelmBrokerClient::handle_send_hello(const IHttpsXmlClient::PostResult& result,
                                         const SendHelloResponseHandler& handler, const std::string& locale)
{
    trace_entry(__PRETTY_FUNCTION__);
    if (!handler)
        return; // a keep-alive: its reply, and its failure, are of no interest
    const char* title = "parsing hello reply";
    // Goes into every report below, failures included, so the handler can always tell which locale
    // the answer is about.
    const HelloResult hello(locale);
    const xml_lookup::Node* response =
        get_response_node(result, [&](BrokerResult error) { handler(error, hello, AuthResult()); });
    if (!response)
        return;
    const xml_lookup::Node* result_node = xml_lookup::first_child_element(*response, "result");
    if (!result_node) {
        handler(BrokerResult("bad XML reply - missing result node", title, false), hello, AuthResult());
        return;
    }
    if (xml_lookup::text_of(*result_node) == "ok") {
        handler(BrokerResult(), hello, AuthResult());
        return;
    }
    // Any result other than "ok" ends here. The user message falls back to an empty text, while
    // the error message is passed along separately.
    handler(kelm_reply::broker_error(kelm_reply::retrieve_user_message(*result_node, ""),
                                     kelm_reply::retrieve_error_message(*result_node), title),
            hello, AuthResult());
}

void KelmBrokerClient::get_authentication_configuration(AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    post_repeatable(kelm_requests::get_configuration(),
                    completion(&KelmBrokerClient::handle_get_configuration, handler));
}

void KelmBrokerClient::handle_get_configuration(const IHttpsXmlClient::PostResult& result,
                                                const AuthenticationHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // A null response has already been reported by response_or_report, so there is nothing left to
    // do in that case.
    if (const xml_lookup::Node* response = response_or_report<AuthResult>(result, handler)) {
        const kelm_auth::AuthOutcome outcome = kelm_auth::configuration_outcome(*response);
        handler(outcome.broker, outcome.auth);
    }
}

// Authentication.

void KelmBrokerClient::submit_authentication(const std::string& screen, const std::string& document,
                                             const AuthenticationHandler& handler)
{
    // Set before posting, because handle_submit_authentication reads it to interpret the reply.
    // For example, send_new_password stores "windows-password-expired", and a partial reply naming
    // that screen again then means the new password was refused.
    m_calling_auth_method = screen;
    post(document, completion(&KelmBrokerClient::handle_submit_authentication, handler));
}

// Uses the same screen name for the request and for m_calling_auth_method, so the two cannot drift
// apart. The version is the one the caller chooses for its screen.
void KelmBrokerClient::submit_screen(const std::string& version, const std::string& screen,
                                     const std::vector<kelm_requests::Param>& params,
                                     const AuthenticationHandler& handler)
{
    submit_authentication(screen, kelm_requests::submit_authentication(version, screen, params), handler);
}

void KelmBrokerClient::send_password_authentication(const std::string& user, const std::string& password,
                                                    const std::string& domain, AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    submit_screen("4.5", "windows-password",
                  {{"username", user}, {"domain", domain}, {"password", password}},
                  handler);
}

void KelmBrokerClient::send_oauth_authentication(const std::string&, AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // Calls the handler before returning and posts nothing; m_calling_auth_method is left as it
    // was.
    handler(BrokerResult("error - unimplemented auth method", kOauthSignature, false), AuthResult());
}

void KelmBrokerClient::send_securid_authentication(const std::string& user, const std::string& passcode,
                                                   AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    submit_screen("4.5", "securid-passcode", {{"username", user}, {"passcode", passcode}},
                  handler);
}

void KelmBrokerClient::send_securid_token_code(const std::string& token_code, AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    submit_screen("4.0", "securid-nexttokencode", {{"tokencode", token_code}}, handler);
}

void KelmBrokerClient::send_securid_pinchange(const std::string& pin1, const std::string& pin2,
                                              AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    using kelm_requests::ParamLayout;
    submit_screen("1.0", "securid-pinchange",
                  {{"pin1", pin1, ParamLayout::ValueOnValues}, {"pin2", pin2}}, handler);
}

void KelmBrokerClient::send_securid_wait(AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // Goes past submit_screen because this request has a builder of its own; the screen name must
    // still be recorded here.
    submit_authentication("securid-wait", kelm_requests::submit_securid_wait(), handler);
}

void KelmBrokerClient::send_accept_disclaimer(bool accept, AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    submit_screen("4.0", "disclaimer", {{"accept", accept ? "true" : "false"}}, handler);
}

// The first two strings are ignored: the request carries only the old password and the new one
// twice. The repeated entry is sent as given and not compared here.
void KelmBrokerClient::send_new_password(const std::string&, const std::string&, const std::string& old_password,
                                         const std::string& new_password, const std::string& new_password_again,
                                         AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    submit_screen("4.0", "windows-password-expired",
                  {{"oldPassword", old_password},
                   {"newPassword1", new_password},
                   {"newPassword2", new_password_again}},
                  handler);
}

// Only the yes or no is sent; the two strings are ignored.
void KelmBrokerClient::send_certificate_confirmation(bool accept, const std::string&, const std::string&,
                                                     AuthenticationHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    using kelm_requests::ParamLayout;
    submit_screen("4.0", "cert-auth", {{"accept", accept ? "true" : "false", ParamLayout::OneLineValues}}, handler);
}

// Expects at most one sign-in request to be under way, as the calling method is a single member: a
// second submit would overwrite it before the first reply is read.
void KelmBrokerClient::handle_submit_authentication(const IHttpsXmlClient::PostResult& result,
                                                    const AuthenticationHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    const xml_lookup::Node* response = response_or_report<AuthResult>(result, handler);
    if (!response)
        return;
    const kelm_auth::SubmitOutcome submitted = kelm_auth::submit_outcome(*response, m_calling_auth_method);
    // Forgotten before the report, so that a request the handler sends at
    // once keeps its own screen name.
    if (submitted.partial)
        m_calling_auth_method.clear();
    // The last step, with both halves of the outcome passed on; the handler may start the next
    // request from inside this call.
    handler(submitted.outcome.broker, submitted.outcome.auth);
}

// Desktops.

void KelmBrokerClient::send_get_desktop_list_request(DesktopsListHandler handler)
{
    // Emptied before the first of two requests, so entries of an earlier list do not survive when
    // the tunnel step fails and no new list arrives.
    m_desktop_map.clear();
    send_get_tunnel_connection_request(handler);
}

void KelmBrokerClient::send_get_tunnel_connection_request(DesktopsListHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    post_repeatable(kelm_requests::get_tunnel_connection(),
                    completion(&KelmBrokerClient::handle_tunnel_connection, handler));
}

void KelmBrokerClient::send_get_desktop_list_request_internal(DesktopsListHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    post_repeatable(kelm_requests::get_desktops(),
                    completion(&KelmBrokerClient::handle_get_desktop_list, handler));
}

// The middle of a chain: on success it passes the same handler to the desktop list request and
// reports nothing itself. The handler therefore hears either a tunnel failure or the outcome of
// the list, not both.
void KelmBrokerClient::handle_tunnel_connection(const IHttpsXmlClient::PostResult& result,
                                                const DesktopsListHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    const xml_lookup::Node* response = response_or_report<DesktopListResult>(result, handler);
    if (!response)
        return;
    const kelm_desktops::TunnelOutcome outcome = kelm_desktops::tunnel_outcome(*response);
    if (outcome.proceed)
        send_get_desktop_list_request_internal(handler);
    else
        handler(outcome.report.broker, outcome.report.list);
}

void KelmBrokerClient::handle_get_desktop_list(const IHttpsXmlClient::PostResult& result,
                                               const DesktopsListHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    if (const xml_lookup::Node* response = response_or_report<DesktopListResult>(result, handler)) {
        // Gets the whole document besides the response node, and m_desktop_map, which
        // send_get_desktop_list_request emptied at the start. The outcome is a local, not const,
        // so that its parts can be moved into the handler.
        kelm_desktops::ListOutcome outcome = kelm_desktops::desktop_list_outcome(*result.document, *response, m_desktop_map);
        handler(std::move(outcome.broker), std::move(outcome.list));
    }
}

void KelmBrokerClient::send_connect_to_desktop(const std::string& desktop_id, DesktopConnectHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // The time zone callback is optional; without it an empty string goes to the request builder.
    // It is asked anew for each connection.
    const std::string time_zone = m_options.time_zone_id ? m_options.time_zone_id() : std::string();
    post(kelm_requests::get_desktop_connection(desktop_id, time_zone),
         completion(&KelmBrokerClient::handle_connect_to_desktop, handler));
}

void KelmBrokerClient::handle_connect_to_desktop(const IHttpsXmlClient::PostResult& result,
                                                 const DesktopConnectHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    if (const xml_lookup::Node* response = response_or_report<DesktopConnectionResult>(result, handler)) {
        const kelm_desktops::ConnectOutcome outcome = kelm_desktops::connection_outcome(*response);
        handler(outcome.broker, outcome.connection);
    }
}

void KelmBrokerClient::send_reset_desktop(const std::string& desktop_id, ResetDesktopHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    post(kelm_requests::reset_desktop(desktop_id), completion(&KelmBrokerClient::handle_reset_desktop, handler));
}

void KelmBrokerClient::handle_reset_desktop(const IHttpsXmlClient::PostResult& result,
                                            const ResetDesktopHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // The handler takes a BrokerResult alone, so it serves directly as the error callback, with no
    // need for response_or_report.
    if (const xml_lookup::Node* response = get_response_node(result, handler))
        handler(kelm_desktops::reset_outcome(*response));
}

void KelmBrokerClient::send_do_logout(LogoutHandler handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // final_request marks this post as one that disconnect_from_broker and the destructor give a
    // last chance through finish_final_requests, up to m_options.final_request_limit.
    post(kelm_requests::do_logout(), final_request(completion(&KelmBrokerClient::handle_do_logout, handler)));
}

void KelmBrokerClient::handle_do_logout(const IHttpsXmlClient::PostResult& result, const LogoutHandler& handler)
{
    trace_entry(__PRETTY_FUNCTION__);
    // Best effort: whatever the broker says, the user's session here is over.
    if (get_response_node(result, handler))
        handler(BrokerResult());
}
