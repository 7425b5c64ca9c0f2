#include "pre_session/controller/PreSessionStates.h"

#include <QString>

#include "broker_https_xml_client/server_url.h"
#include "pre_session/controller/IBrokerProbe.h"
#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/controller/PreSessionHost.h"
#include "pre_session/controller/RunLoopSleeper.h"
#include "pre_session/view/CertFailInteraction.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/view/ErrorInteraction.h"

namespace
{
using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;

// The probe's answer; shared with its completion, which may outlive the wait.
struct ProbeAnswer
{
    bool given = false;
    BROKER_TYPE type = BrokerTypeValues::BROKER_UNKNOWN;
};

// Polls the view, the current client and the probe until the probe has
// answered or the status page has finished.
void wait_for_probe(PreSessionHost& host, Interaction& status, IBrokerProbe& probe, const ProbeAnswer& answer)
{
    PreSessionView* view = host.pre_session_view();
    StatusInteraction* shown = view->get_status_interaction();
    if (shown && shown->isFinished() && shown->result_interaction() == Interaction::RESULT_CANCEL)
        return;
    std::shared_ptr<ConnectionBrokerClient> client = host.get_connection_broker_client();
    iUpdate* polled[] = {view, client.get(), &probe};
    status.setFinished(false);
    for (;;)
    {
        for (iUpdate* object : polled)
            if (object)
                object->update();
        if (status.isFinished() || answer.given || host.isViewClosingApplication())
            return;
        // The network first: the view's own wait (its user) may take the whole pause.
        iUpdate* waiting_order[] = {&probe, client.get(), view};
        pause_after_pass(waiting_order, 3, host.dependencies().clock, host.dependencies().sleep);
    }
}
}  // namespace

std::shared_ptr<ConnectionBrokerClient> probe_for_client(PreSessionHost& host, std::string& url, BROKER_TYPE type,
                                                         ProbeCertificate* certificate)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "ENTRY: %s",
               "ConnectionBrokerClient *PreSessionController::connectionBrokerClientFactory(std::string &, "
               "QueryBrokerClient::BROKER_TYPE)");
    PreSessionView* view = host.pre_session_view();
    StatusInteraction* status = view ? view->get_status_interaction() : nullptr;
    if (status)
        view->show(status);

    // A probe must never act on an answer it did not get: neither the kind
    // found at an earlier address nor a cancel left on the status page.
    // The answer is cleared before the probe starts, so that one given at
    // once is not lost.
    auto answer = std::make_shared<ProbeAnswer>();
    if (status)
        status->setFinished(false);

    const PreSessionDependencies& dependencies = host.dependencies();
    std::shared_ptr<IBrokerProbe> probe =
        dependencies.make_probe ? dependencies.make_probe(url, type) : std::shared_ptr<IBrokerProbe>();
    if (probe)
    {
        const SmartcardSignIn* card = certificate ? certificate->card : nullptr;
        if (card && card->ready())
        {
            probe->present_client_certificate(card->certificate(), card->signing_handler(), certificate->taken_by_user);
            probe->judge_withheld_in(certificate->mode);
        }
        probe->get_broker_type([answer](BROKER_TYPE found) {
            answer->type = found;
            answer->given = true;
        });
        if (status)
            wait_for_probe(host, *status, *probe, *answer);
        if (certificate && answer->given)
        {
            certificate->alert = probe->certificate_alert();
            certificate->withheld = probe->certificate_withheld();
            if (certificate->withheld)
                certificate->to_decide = probe->broker_certificate_to_decide();
        }
        probe->disconnect_from_broker();
        probe.reset();
    }

    std::shared_ptr<ConnectionBrokerClient> client = host.make_client_for(answer->type);
    if (!client)
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "No ConnectionBrokerClient client instantiated!");
    return client;
}

ProbeUrl::ProbeUrl(my_context ctx) : PreSessionBase(ctx)
{
    set_status("Determining endpoint type");
    PreSessionMachine& m = machine();
    std::string url = m.get_server_url();
    const int type_code_before = m.connection_type_code();
    // Typed, given on the command line, saved or sent by a harness: every
    // address passes here before anything splits or probes it.
    if (url.size() > kMaxBrokerAddressLength)
    {
        show_address_too_long();
        post(EvBack());
        return;
    }

    // The transport would refuse it before any connection; say so instead
    // of a vague "unable to connect".
    ServerUrl parts;
    if (!parse_server_url(url, "443", parts))
    {
        show_invalid_address();
        post(EvBack());
        return;
    }

    // With a card, the card is opened and its certificate chosen first, so
    // that every connection of the sign-in presents it: a broker that insists
    // on a client certificate refuses even the probe's handshake without one.
    if (m.use_smartcard() && !m.is_direct_connection() && !m.smartcard().ready())
    {
        // A client of an earlier address must not be taken for this one's.
        if (std::shared_ptr<ConnectionBrokerClient> earlier = m.get_connection_broker_client())
            earlier->disconnect_from_broker();
        m.reset_connection_broker_client();
        view().dismiss(view().get_status_interaction());
        post(EvOpenSmartcard());
        return;
    }

    const bool card_presented = m.smartcard().ready();
    const unsigned card_failures_before = m.smartcard().failed_signatures();
    m.forget_taken_broker_certificate();
    ProbeCertificate certificate;
    certificate.card = &m.smartcard();
    certificate.mode = m.get_security_mode();
    std::shared_ptr<ConnectionBrokerClient> client = probe_for_client(m.host(), url, m.getConnectionType(), &certificate);
    if (ended_by_user())
        return;
    if (!client && certificate.to_decide)
    {
        // The broker insists on the card, and its own certificate is not
        // verified: the user decides about it before the card goes there.
        if (!broker_certificate_taken(*certificate.to_decide))
            return;
        ProbeCertificate taken;
        taken.card = &m.smartcard();
        taken.mode = m.get_security_mode();
        taken.taken_by_user = certificate.to_decide->cert.sha256_fingerprint;
        certificate = taken;
        client = probe_for_client(m.host(), url, m.getConnectionType(), &certificate);
        if (ended_by_user())
            return;
    }
    // The handshake broke off because the card refused to sign, not because
    // the broker is unreachable: another address would not help.
    if (!client && card_presented && m.smartcard().failed_signatures() != card_failures_before)
    {
        show_card_could_not_sign();
        post(EvBack());
        return;
    }
    if (!client && (certificate.withheld || !certificate.alert.empty()))
    {
        show_certificate_refused(certificate.alert, card_presented, certificate.withheld);
        post(EvBack());
        return;
    }
    if (!client)
    {
        show_no_endpoint_error(type_code_before);
        post(EvBack());
        return;
    }

    m.set_connection_broker_client(client);
    const uint32_t kind = client->broker_type();
    if (kind == BROKER_TYPE_CODE_HARDHOST)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Detected a hard hostdirect connection, setting connection type to 'direct connect'");
        post(EvHardhostDetected());
    }
    else
    {
        if (kind == BROKER_TYPE_CODE_VORIX)
            m.setConnectionType(BrokerTypeValues::BROKER_VORIX);
        else if (kind == BROKER_TYPE_CODE_KELM)
            m.setConnectionType(BrokerTypeValues::BROKER_KELM);
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Detected a brokered connection (type %u), setting connection type to 'brokered'",
                   static_cast<unsigned>(kind));
        post(EvBrokerDetected());
    }
    view().dismiss(view().get_status_interaction());
}

// The warning of the sign-in's own connection, before the card is shown to
// the broker. True when the user took the certificate; otherwise the next
// step is posted.
bool ProbeUrl::broker_certificate_taken(const IBrokerProbe::BrokerCertificate& certificate)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK,
               "The broker insists on a client certificate and its own certificate is not verified; the user decides about it before the card's is sent");
    CertFailInteraction* page =
        view().get_cert_fail_interaction(certificate.can_continue, certificate.reason, certificate.cert, certificate.host);
    if (missing_interaction(page, "certificate"))
        return false;
    if (!process_run_loop(*page))
        return false;
    if (!certificate.can_continue || certificate.cert.sha256_fingerprint.empty())
    {
        post(EvBack());
        return false;
    }
    machine().take_broker_certificate(certificate.host, certificate.cert.sha256_fingerprint);
    return true;
}

void ProbeUrl::show_address_too_long()
{
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "Address of %zu characters refused", machine().get_server_url().size());
    show_error(QString::fromStdString(Interaction::translate(
                                          "The address is longer than %1 characters. Please enter a new name or IP address."))
                   .arg(static_cast<qulonglong>(kMaxBrokerAddressLength))
                   .toStdString());
}

// The user closed the window or stopped the check: no error to show, and
// nothing more to wait for.
bool ProbeUrl::ended_by_user()
{
    if (machine().host().isViewClosingApplication())
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The window was closed while the address was checked");
        post(EvQuit());
        return true;
    }
    StatusInteraction* status = view().get_status_interaction();
    if (status && status->isFinished() && status->result_interaction() == Interaction::RESULT_CANCEL)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The check of the address was stopped");
        post(EvBack());
        return true;
    }
    return false;
}

void ProbeUrl::show_invalid_address()
{
    const std::string& url = machine().get_server_url();
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "Invalid connection broker address: %s", url.c_str());
    show_error(QString::fromStdString(
                   Interaction::translate("Invalid connection broker address: %1. Please enter a new name or IP address."))
                   .arg(QString::fromStdString(url))
                   .toStdString());
}

void ProbeUrl::show_no_endpoint_error(int type_code_before)
{
    std::string text;
    switch (type_code_before)
    {
    case SavedConnectionInfo::TYPE_DIRECT_HOST:
        text = Interaction::translate(
            "Unable to establish a connection to the host card. Please enter a new name or IP address.");
        break;
    case SavedConnectionInfo::TYPE_CONNECTION_MANAGER:
        text = Interaction::translate("Unable to find Vorix connection broker. Please enter a new name or IP address.");
        break;
    case SavedConnectionInfo::TYPE_KELM:
        text = Interaction::translate("Unable to find Zembra connection broker. Please enter a new name or IP address.");
        break;
    default:
        text = QString::fromStdString(
                   Interaction::translate("Unable to connect to %1. Please enter a new name or IP address."))
                   .arg(QString::fromStdString(machine().get_server_url()))
                   .toStdString();
        break;
    }
    show_error(text);
}

// The broker answered, but ended the handshake over the client certificate:
// the card's was refused, or none was presented where one is required.
void ProbeUrl::show_certificate_refused(const std::string& alert, bool card_presented, bool withheld)
{
    PreSessionMachine& m = machine();
    if (withheld)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE,
                   "The broker insists on a client certificate, but its own certificate is not trusted; the card's was not sent");
        show_error(Interaction::translate(
            "The broker asks for the certificate of the smart card, but the broker's own certificate is not trusted, "
            "so the card's certificate was not sent to it. Ask your administrator to have the broker's certificate "
            "trusted on this computer."));
        return;
    }
    if (!card_presented)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE,
                   "The broker asks for a client certificate (TLS alert: %s)", alert.c_str());
        m.set_smartcard_asked(true);
        show_error(Interaction::translate(
            "The broker asks for a smart-card sign-in. Insert your smart card and go on: the sign-in with a smart card is chosen."));
        return;
    }
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE,
               "The broker did not accept the smart card's certificate (TLS alert: %s)", alert.c_str());
    show_error(Interaction::translate("The broker did not accept the certificate of the smart card."));
}

void ProbeUrl::show_card_could_not_sign()
{
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE,
               "The smart card could not sign the TLS handshake with the broker");
    show_error(Interaction::translate(
        "The smart card could not sign the sign-in. Take the card out, put it back and try again."));
}

void ProbeUrl::show_error(const std::string& text)
{
    ErrorInteraction* error = view().get_error_interaction(text, ErrorInteraction::ERROR_TYPE_ERROR);
    if (!error)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "%s", text.c_str());
        return;
    }
    PreSessionRunLoop loop(view(), machine().sleeper());
    loop.run(*error);
}
