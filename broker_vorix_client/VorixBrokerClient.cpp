/*
 * Talks to a connection broker by posting XML documents over HTTPS: a request is built from the
 * stored fields and posted with a wrapped completion, which checks the reply, has it read and
 * passes the result to the caller's handler. Connecting comes first, because it fills the host and
 * address fields that the hello and the desktop allocation send. The broker version is shared by
 * all requests, and a reply can replace it for those that follow. The handler may release the
 * client, so members are written before it is called.
 */
#include "broker_vorix_client/VorixBrokerClient.h"

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/WorkerThreadHttpsXmlClient.h"
#include "broker_client_utils/broker_log.h"
#include "broker_vorix_client/VorixReplyFrame.h"
#include "broker_vorix_client/VorixRequests.h"
#include "broker_vorix_client/VorixResources.h"
#include "common/event/include/halv_types.h"

namespace {

const char* const kXmlPath = "/vorix-broker/xml";
const char* const kUnimplemented = "error - unimplemented auth method";
// Only handed to finish_final_requests; the bye document that is posted is built by
// vorix_requests::bye.
const char* const kByeRequest = "<bye/>";

// Calls the handler before the send method returns, without posting anything, so a caller must be
// ready for its handler to run inside its own call.
void report_unimplemented(const char* title, const AuthenticationHandler& handler)
{
    handler(BrokerResult(kUnimplemented, title, false), AuthResult(AuthResult::AUTH_RESULT_NONE));
}

// The broker's locale from the hello reply's broker information, whose
// elements must all be there in their order; `missing` names the first absent one.
const xml_lookup::Node* find_broker_locale(const xml_lookup::Node& response, const char*& missing)
{
    using xml_lookup::first_child_element;
    using xml_lookup::next_sibling_element;
    // Only the first broker-info is read, even if the reply lists several.
    const xml_lookup::Node* brokers_info = first_child_element(response, "brokers-info");
    // The comma expression stores the message in missing and then yields the null that is
    // returned.
    if (!brokers_info)
        return missing = "could not find brokers-info tag", nullptr;
    const xml_lookup::Node* broker_info = first_child_element(*brokers_info, "broker-info");
    if (!broker_info)
        return missing = "could not find broker-info tag", nullptr;
    const xml_lookup::Node* product_name = first_child_element(*broker_info, "product-name");
    if (!product_name)
        return missing = "could not find product-name tag", nullptr;
    // Each search starts at an anchor element. Here product-version, platform and hostname need
    // only come after product-name, while locale must follow platform and ip-address must follow
    // locale. A hostname placed before platform is therefore accepted, but a locale placed before
    // platform is reported as missing.
    if (!next_sibling_element(*product_name, "product-version"))
        return missing = "could not find product-version tag", nullptr;
    const xml_lookup::Node* platform = next_sibling_element(*product_name, "platform");
    if (!platform)
        return missing = "could not find platform tag", nullptr;
    const xml_lookup::Node* locale = next_sibling_element(*platform, "locale");
    if (!locale)
        return missing = "could not find locale tag", nullptr;
    // Only the presence of this element counts; its text is not read.
    if (!next_sibling_element(*locale, "ip-address"))
        return missing = "could not find ip-address tag", nullptr;
    if (!next_sibling_element(*product_name, "hostname"))
        return missing = "could not find hostname tag", nullptr;
    return locale;
}

} // namespace

// The new transport goes straight into a shared_ptr, which then owns it; identity and deadlines
// come from the other constructor's defaults.
VorixBrokerClient::VorixBrokerClient() : VorixBrokerClient(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()))
{
}

VorixBrokerClient::VorixBrokerClient(std::shared_ptr<IHttpsXmlClient> transport, LocalIdentity identity,
                                     VorixReplyDeadlines deadlines)
    : m_transport(std::move(transport)), m_identity(std::move(identity)), m_deadlines(deadlines)
{
}

VorixBrokerClient::~VorixBrokerClient()
{
    // A bye still on its way gets up to final_request_limit to go out. Completions are ended only
    // after that, since the reverse order would end the bye's own completion before it had its
    // chance to run.
    finish_final_requests(*m_transport, m_deadlines.final_request_limit, kByeRequest);
    end_completions();
}

void VorixBrokerClient::update()
{
    m_transport->update(false);
}

bool VorixBrokerClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // A completion that runs in the wait may release this client; the
    // transport stays until the wait has returned.
    std::shared_ptr<IHttpsXmlClient> transport = m_transport;
    return transport->wait_for_work(deadline);
}

uint32_t VorixBrokerClient::broker_type() const
{
    return BROKER_TYPE_CODE_VORIX;
}

std::string VorixBrokerClient::name() const
{
    return "Vorix";
}

// Stores what later requests send and starts the connect. The true returned says only that it was
// started; success or failure comes through the handler.
bool VorixBrokerClient::connect_to_broker(const std::string& url, const std::string& product_name,
                                          const std::string& product_version, const std::string& platform,
                                          const std::string& locale, Security::Modes mode,
                                          const std::string& broker_version, bool oauth_enabled,
                                          BrokerConnectedHandler handler)
{
    // These fields outlive the call because the hello is built from them later. The broker version
    // is just a starting value, which a reply may replace.
    m_product_name = product_name;
    m_product_version = product_version;
    m_platform = platform;
    m_locale = locale;
    m_broker_version = broker_version;
    m_oauth_enabled = oauth_enabled;
    // The handler is captured by value, since the connect can finish after this call has returned
    // and its arguments are gone.
    m_transport->connect(
        url, mode,
        while_alive([this, handler](IHttpsXmlClient::ConnectResult result) {
            handle_connect_to_broker(result, handler);
        }),
        std::chrono::milliseconds(kConnectLimit), "443");
    return true;
}

void VorixBrokerClient::handle_connect_to_broker(const IHttpsXmlClient::ConnectResult& result,
                                                 const BrokerConnectedHandler& handler)
{
    // The order matters, as each value feeds the next: the connection's local address selects the
    // MAC address, and that gives the client log id. This runs before the result is looked at, so
    // it also happens for a failed connect. The host name and addresses are kept for later
    // requests.
    m_local_hostname = m_transport->get_hostname();
    m_local_ip_address = m_transport->get_connection_ip_address();
    m_local_mac_address = m_identity.mac_address(m_local_ip_address);
    const std::string client_log_id = m_identity.client_log_id(m_local_mac_address);
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "Client-Log-ID: %s",
                       client_log_id.c_str());
    m_transport->set_client_log_id(client_log_id);

    // Adds a log line only; a timeout is still reported to the handler below like any other
    // result.
    if (result.value == IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT)
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "No connection to the connection broker within %d seconds",
                           static_cast<int>(kConnectLimit.count()));
    report_connect_result(result, handler, AbortedConnect::AsError);
}

void VorixBrokerClient::disconnect_from_broker()
{
    // The bye is posted without waiting for it, right before this: nothing
    // but this client drives the transport, so it goes out here, before the
    // connection does, or the log says it did not.
    finish_final_requests(*m_transport, m_deadlines.final_request_limit, kByeRequest);
    m_transport->disconnect();
    // The addresses belonged to the closed connection, and the next connect fills them again.
    // Until then, requests that carry them send empty values. The host name is kept.
    m_local_ip_address.clear();
    m_local_mac_address.clear();
}

void VorixBrokerClient::set_rsa_signing_handler(const RsaSigningHandler& handler)
{
    m_transport->set_rsa_signing_handler(handler);
}

void VorixBrokerClient::set_client_certificate(x509_st* certificate)
{
    // A smart card signs inside the handshakes: they run off the caller's
    // thread from now on.
    if (certificate != nullptr)
        m_transport = run_on_worker_thread(m_transport);
    // Must follow the swap above, so that the certificate reaches the transport that will do the
    // handshakes. A null certificate goes to the current transport and does not undo an earlier
    // swap.
    m_transport->set_client_certificate(certificate);
}

// Uses the version held at the time of the call, so the prefix can differ after a reply has
// changed it.
void VorixBrokerClient::get_envelope_prefix(std::ostringstream& out) const
{
    vorix_requests::write_envelope_prefix(out, m_broker_version);
}

void VorixBrokerClient::get_envelope_suffix(std::ostringstream& out) const
{
    vorix_requests::write_envelope_suffix(out);
}

Severity VorixBrokerClient::get_severity_by_locale() const
{
    return vorix_reply::severity_by_locale(m_locale);
}

// The shared first step of the reply handlers. When the check finds an error, on_error has already
// informed the caller, so a reply handler that gets null must return without calling its handler a
// second time.
const xml_lookup::Node* VorixBrokerClient::get_response_node(const IHttpsXmlClient::PostResult& result,
                                                            const ErrorResponseHandler& on_error)
{
    vorix_reply::ResponseCheck check = vorix_reply::check_response(result, m_locale);
    // Taken over before the error is looked at, so a reply that reports an error can still change
    // the version. If requests were written with version A and the check yields B, the next
    // request is written with B.
    if (check.accepted_version)
        m_broker_version = *check.accepted_version;
    // This can run the caller's handler, which may release the client; afterwards only the local
    // check is used.
    if (check.error)
        on_error(*check.error);
    return check.response;
}

void VorixBrokerClient::post(const std::string& document, const IHttpsXmlClient::HttpPostHandler& completion,
                             int deadline)
{
    m_transport->http_post_with_xml_path(kXmlPath, document, completion, deadline);
}

// Used for the two requests that just ask for information, the authentication methods and the
// resource list. Sign-in, allocation and logout use post instead, because delivering one of those
// twice could act twice on the broker.
void VorixBrokerClient::post_repeatable(const std::string& document,
                                        const IHttpsXmlClient::HttpPostHandler& completion, int deadline)
{
    m_transport->http_post_repeatable(kXmlPath, document, completion, deadline);
}

// Hello.

void VorixBrokerClient::send_hello(SendHelloResponseHandler handler)
{
    // The host name and MAC address are known only once the connect has completed, so a hello sent
    // earlier would carry empty or old values.
    vorix_requests::HelloFields fields{m_product_name,  m_product_version,   m_platform,    m_locale,
                                       m_local_hostname, m_local_mac_address, m_oauth_enabled};
    const std::string document = vorix_requests::hello(m_broker_version, fields);
    // Dropped before the post, so that the hello carries no cookies from an earlier session.
    m_transport->delete_cookies();
    post(document, completion(&VorixBrokerClient::handle_hello_resp, handler), m_deadlines.request_seconds);
}

void VorixBrokerClient::handle_hello_resp(const IHttpsXmlClient::PostResult& result,
                                          const SendHelloResponseHandler& handler)
{
    const AuthResult none(AuthResult::AUTH_RESULT_NONE);
    // No broker locale is known on the error paths, so the handler gets en_US in its place.
    const xml_lookup::Node* response =
        get_response_node(result, [&](BrokerResult error) { handler(error, HelloResult("en_US"), none); });
    if (!response)
        return;
    const char* missing = nullptr;
    const xml_lookup::Node* locale = find_broker_locale(*response, missing);
    if (!locale) {
        handler(BrokerResult(missing, "parsing hello response", false), HelloResult("en_US"), none);
        return;
    }
    const HelloResult hello(xml_lookup::text_of(*locale));
    // The hello reply also carries the first authentication step, so no separate method query is
    // needed. If reading that step fails, the handler still gets the broker's real locale along
    // with the error.
    const vorix_auth::AuthOutcome outcome = vorix_auth::process_authentication_method(*response, m_oauth_enabled);
    // Written before the handler runs, because the handler may release this client. A reply that
    // does not choose OAuth leaves the flag as it was.
    if (outcome.oauth_chosen)
        m_oauth_chosen = true;
    handler(outcome.broker, hello, outcome.auth);
}

// Authentication.

void VorixBrokerClient::report_auth(const vorix_auth::AuthOutcome& outcome, const AuthenticationHandler& handler)
{
    // The handler comes last for the same reason as in the hello: no member may be touched once it
    // has run.
    if (outcome.oauth_chosen)
        m_oauth_chosen = true;
    handler(outcome.broker, outcome.auth);
}

// Asks for the method list on its own, without a new hello. Unlike the hello, it keeps the cookies
// and can be repeated.
void VorixBrokerClient::get_authentication_configuration(AuthenticationHandler handler)
{
    post_repeatable(vorix_requests::get_authentication_method(m_broker_version),
                    completion(&VorixBrokerClient::handle_get_authentication_method_resp, handler),
                    m_deadlines.request_seconds);
}

void VorixBrokerClient::handle_get_authentication_method_resp(const IHttpsXmlClient::PostResult& result,
                                                              const AuthenticationHandler& handler)
{
    const xml_lookup::Node* response = get_response_node(
        result, [&](BrokerResult error) { handler(error, AuthResult(AuthResult::AUTH_RESULT_NONE)); });
    if (response)
        report_auth(vorix_auth::process_authentication_method(*response, m_oauth_enabled), handler);
}

void VorixBrokerClient::send_password_authentication(const std::string& user, const std::string& password,
                                                     const std::string& domain, AuthenticationHandler handler)
{
    // The reply table travels with the completion as a pointer, which stays valid because the
    // table is static. This lets one reply handler serve the password, OAuth, disclaimer and
    // password update requests.
    post(vorix_requests::password_authentication(m_broker_version, user, password, domain),
         completion(&VorixBrokerClient::handle_auth_resp, &vorix_auth::password_reply_table(), handler),
         m_deadlines.request_seconds);
}

void VorixBrokerClient::send_oauth_authentication(const std::string& code, AuthenticationHandler handler)
{
    post(vorix_requests::oauth_authentication(m_broker_version, code),
         completion(&VorixBrokerClient::handle_auth_resp, &vorix_auth::oauth_reply_table(), handler),
         m_deadlines.request_seconds);
}

void VorixBrokerClient::send_accept_disclaimer(bool accept, AuthenticationHandler handler)
{
    // A rejection is posted too: accept set to false still makes a full request, and the broker's
    // answer decides the outcome.
    post(vorix_requests::disclaimer_authentication(m_broker_version, accept),
         completion(&VorixBrokerClient::handle_auth_resp, &vorix_auth::disclaimer_reply_table(), handler),
         m_deadlines.request_seconds);
}

void VorixBrokerClient::send_new_password(const std::string& domain, const std::string& user,
                                          const std::string& old_password, const std::string& new_password,
                                          const std::string& /*new_password_again*/, AuthenticationHandler handler)
{
    // The repeated password is neither compared nor sent, so a mismatch passes unnoticed here. The
    // domain comes first in this method but last in the request; all the arguments are strings, so
    // a mix-up would still compile.
    post(vorix_requests::update_password(m_broker_version, user, old_password, new_password, domain),
         completion(&VorixBrokerClient::handle_auth_resp, &vorix_auth::update_password_reply_table(), handler),
         m_deadlines.request_seconds);
}

void VorixBrokerClient::handle_auth_resp(const IHttpsXmlClient::PostResult& result,
                                         const vorix_auth::AuthReplyTable* table, const AuthenticationHandler& handler)
{
    const xml_lookup::Node* response = get_response_node(
        result, [&](BrokerResult error) { handler(error, AuthResult(AuthResult::AUTH_RESULT_NONE)); });
    if (!response)
        return;
    const vorix_auth::AuthOutcome outcome = vorix_auth::read_auth_reply(*response, *table, m_oauth_enabled);
    // May move straight on to the next step: an incomplete sign-in reports the next method through
    // the same handler that a finished one uses.
    report_auth(outcome, handler);
    // The table's address tells which request this reply belongs to. The handler has already run
    // and may have released the client, so only locals and the static table are used from here on.
    if (table == &vorix_auth::disclaimer_reply_table() && outcome.result_id == "AUTH_DONE_PREVIOUSLY")
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_ERR_FAILURE,
                           "Disclaimer Authentication <result-str>: %s", outcome.auth.message.c_str());
}

// Like the other steps that end in report_unimplemented, this posts nothing and gives the handler
// an error at once. The title spells out the method's signature as plain text, so a change to the
// signature must be repeated there.
void VorixBrokerClient::send_securid_authentication(const std::string&, const std::string&,
                                                    AuthenticationHandler handler)
{
    report_unimplemented("virtual void VorixBrokerClient::send_securid_authentication(const std::string &, "
                         "const std::string &, AuthenticationHandler)",
                         handler);
}

void VorixBrokerClient::send_securid_token_code(const std::string&, AuthenticationHandler handler)
{
    report_unimplemented(
        "virtual void VorixBrokerClient::send_securid_token_code(const std::string &, AuthenticationHandler)",
        handler);
}

void VorixBrokerClient::send_securid_pinchange(const std::string&, const std::string&, AuthenticationHandler handler)
{
    report_unimplemented("virtual void VorixBrokerClient::send_securid_pinchange(const std::string &, "
                         "const std::string &, AuthenticationHandler)",
                         handler);
}

void VorixBrokerClient::send_securid_wait(AuthenticationHandler handler)
{
    report_unimplemented("virtual void VorixBrokerClient::send_securid_wait(AuthenticationHandler)", handler);
}

void VorixBrokerClient::send_certificate_confirmation(bool, const std::string&, const std::string&,
                                                      AuthenticationHandler handler)
{
    report_unimplemented("virtual void VorixBrokerClient::send_certificate_confirmation(bool, const std::string &, "
                         "const std::string &, AuthenticationHandler)",
                         handler);
}

// Desktops.

void VorixBrokerClient::send_get_desktop_list_request(DesktopsListHandler handler)
{
    // Emptied when the request is made, not when the reply comes, so that a failed request does
    // not leave desktops of an earlier list behind.
    m_desktop_map.clear();
    post_repeatable(vorix_requests::get_resource_list(m_broker_version),
                    completion(&VorixBrokerClient::handle_get_resource_list_resp, handler),
                    m_deadlines.request_seconds);
}

void VorixBrokerClient::handle_get_resource_list_resp(const IHttpsXmlClient::PostResult& result,
                                                      const DesktopsListHandler& handler)
{
    const xml_lookup::Node* response =
        get_response_node(result, [&](BrokerResult error) { handler(error, DesktopListResult()); });
    if (!response)
        return;
    // Gets the document besides the response node, and works on the map that the request emptied.
    // The outcome is a local, so its parts can be moved into the handler.
    vorix_resources::ListOutcome outcome = vorix_resources::read_resource_list(*result.document, *response, m_desktop_map);
    handler(std::move(outcome.broker), std::move(outcome.list));
}

void VorixBrokerClient::send_connect_to_desktop(const std::string& desktop_id, DesktopConnectHandler handler)
{
    // The time zone is asked for anew with each allocation, while the addresses are those stored
    // at the last connect. Allocation has a deadline of its own, allocation_seconds, separate from
    // the one the other requests share.
    post(vorix_requests::allocate_resource(m_broker_version, desktop_id, m_identity.windows_time_zone(),
                                           m_local_ip_address, m_local_mac_address),
         completion(&VorixBrokerClient::handle_allocate_resource_resp, handler), m_deadlines.allocation_seconds);
}

void VorixBrokerClient::handle_allocate_resource_resp(const IHttpsXmlClient::PostResult& result,
                                                      const DesktopConnectHandler& handler)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                       "Handling <allocate-resource-resp> message ...");
    const xml_lookup::Node* response =
        get_response_node(result, [&](BrokerResult error) { handler(error, DesktopConnectionResult()); });
    if (!response)
        return;
    // The version is read only after get_response_node, which may just have replaced it with the
    // one this reply was accepted under.
    const vorix_resources::AllocationOutcome outcome = vorix_resources::read_allocation(*response, m_broker_version);
    handler(outcome.broker, outcome.connection);
}

void VorixBrokerClient::send_reset_desktop(const std::string&, ResetDesktopHandler)
{
    // The connection manager offers no desktop reset; the handler is never called.
}

// Logout.

void VorixBrokerClient::send_do_logout(LogoutHandler handler)
{
    // The outcome of a logout does not matter to the caller: it always succeeds.
    post(vorix_requests::bye(m_broker_version),
         final_request([handler](IHttpsXmlClient::PostResult) { handler(BrokerResult()); }),
         m_deadlines.request_seconds);
}

// The caller owns the returned client and hands it back through DeleteVorixBrokerClient.
ConnectionBrokerClient* CreateVorixBrokerClient()
{
    return new VorixBrokerClient();
}

void DeleteVorixBrokerClient(ConnectionBrokerClient* client)
{
    // Deletes through the base type, which relies on a virtual base destructor. It can block for a
    // while, since the client's destructor first gives a pending bye time to go out. A null
    // pointer does nothing.
    delete client;
}
