#include "pre_session/controller/PreSessionStates.h"

#include "pre_session/view/CertFailInteraction.h"
#include "session_base/log/InternalError.h"

namespace {

const char* const kProductName = "Halvane vorix client";

std::string product_version()
{
    return std::to_string(2) + "." + std::to_string(1);
}

}  // namespace

ConnectingToBroker::ConnectingToBroker(my_context ctx) : PreSessionBase(ctx)
{
    if (!triggering<EvBrokerDetected>() && !triggering<EvBack>())
        internal_error("ConnectingToBroker", 952, InternalErrorCause::OutsideInput);
}

// ---------------------------------------------------------------------------

ConnectingToUrl::ConnectingToUrl(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    if (!require_client("ConnectingToUrl"))
        return;
    connect_to_broker(*client(), machine().get_server_url());
}

void ConnectingToUrl::connect_to_broker(ConnectionBrokerClient& broker, const std::string& url)
{
    PreSessionMachine& m = machine();
    set_status("Connecting");
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "security mode: %d", static_cast<int>(m.get_security_mode()));
    const bool started =
        broker.connect_to_broker(url, kProductName, product_version(), get_platform(), m.get_language(),
                                 m.get_security_mode(), m.get_broker_version(), m.get_oauth_enabled(),
                                 bind_alive(&ConnectingToUrl::connect_to_broker_handler));
    if (!started)
    {
        post(EvCancel());
        return;
    }
    wait_on_status();
}

void ConnectingToUrl::connect_to_broker_handler(ConnectionBrokerClient::BrokerResult result,
                                                ConnectionBrokerClient::CertResult cert)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Stopping run loop");
    if (!take_answer<EvCancel>(result))
        return;
    top_state().set_cert_verified(cert.cert_verified);
    if (!cert.store_problem.empty())
        tell_certificate_not_remembered(cert.store_problem);
    if (!cert.failed)
        post(EvNext());
    else
        post(EvCertFailed(cert.warning_only, cert.message, cert.cert_info, cert.host_name));
}

// The user who goes on past a certificate warning expects the certificate
// to be known next time; a store that cannot be written breaks that quietly
// unless it is said, as any other file the sign-in fails to save.
void ConnectingToUrl::tell_certificate_not_remembered(const std::string& store_path)
{
    const std::string message =
        Interaction::translate(
            "The certificate of the broker could not be remembered: the file of accepted certificates cannot be written.") +
        "\n" + store_path;
    display_error(ConnectionBrokerClient::Severity(3), "Certificate store", message, "");
}

// ---------------------------------------------------------------------------

SendingHello::SendingHello(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    if (!require_client("SendingHello"))
        return;
    set_status("Connecting");
    client()->send_hello(bind_alive(&SendingHello::hello_handler));
    wait_on_status();
}

void SendingHello::hello_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::HelloResult,
                                 ConnectionBrokerClient::AuthResult auth)
{
    if (!take_answer<EvCancel>(result))
        return;
    machine().set_no_auth(auth.type == ConnectionBrokerClient::AuthResult::AUTH_RESULT_AUTHENTICATED);
    post(EvConnected(auth));
}

// ---------------------------------------------------------------------------

CertFailure::CertFailure(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    const EvCertFailed* failed = triggering<EvCertFailed>();
    if (!failed)
    {
        internal_error("CertFailure", __LINE__, InternalErrorCause::OutsideInput);
        post(EvBack());
        return;
    }
    const bool can_continue = failed->can_continue;
    CertFailInteraction* page =
        view().get_cert_fail_interaction(can_continue, failed->reason, failed->cert, failed->host);
    if (missing_interaction(page, "certificate"))
        return;
    if (process_run_loop(*page))
    {
        // The connection is already up when it may be continued: the hello
        // goes over it. A refused certificate leaves nothing to continue.
        if (can_continue)
            post(EvNext());
        else
            post(EvBack());
        return;
    }
    if (client())
        client()->disconnect_from_broker();
    post(EvBack());
}

// ---------------------------------------------------------------------------

ProbingForValidIssuers::ProbingForValidIssuers(my_context ctx) : ConnectingToBrokerBase(ctx)
{
}

SelectingSmartcardCert::SelectingSmartcardCert(my_context ctx) : ConnectingToBrokerBase(ctx)
{
}
