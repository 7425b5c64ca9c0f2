/*
 * Takes a sign-in from a known address to a broker that has answered the hello, in states whose
 * constructors do the work on entry and leave by posting an event. A connection attempt comes
 * first, and its answer leads to the hello or to a page about the certificate. With a smart card,
 * the card's certificates are matched against the authorities the broker names, and one of them is
 * chosen. That choice is kept in the machine's SmartcardSignIn, not in a state, so it is still
 * there when the connection is attempted again.
 */
#include "pre_session/controller/PreSessionStates.h"

#include <functional>
#include <memory>

#include <QString>
#include <openssl/x509.h>

#include "broker_https_xml_client/SmartCardKey.h"

#include "broker_https_xml_client/server_url.h"
#include "pre_session/controller/PreSessionDependencies.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "session_base/smartcard/card_text.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/log/InternalError.h"

namespace {

const char* const kProductName = "Halvane vorix client";

// Joins the two numbers with a dot, so the broker is told "2.1".
std::string product_version()
{
    return std::to_string(2) + "." + std::to_string(1);
}

}  // namespace

ConnectingToBroker::ConnectingToBroker(my_context ctx) : PreSessionBase(ctx)
{
    // Only these three events are expected to lead here. Another one is reported, but no event is
    // posted for it and the state is still entered.
    if (!triggering<EvBrokerDetected>() && !triggering<EvBack>() && !triggering<EvOpenSmartcard>())
        internal_error("ConnectingToBroker", 952, InternalErrorCause::OutsideInput);
}

// ---------------------------------------------------------------------------

ConnectingToUrl::ConnectingToUrl(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    PreSessionMachine& m = machine();
    SmartcardSignIn& card = m.smartcard();
    // A card that is wanted but not yet open comes before everything else: the state leaves to
    // unlock it without touching the client.
    if (m.use_smartcard() && !card.ready())
    {
        post(EvOpenSmartcard());
        return;
    }
    // The card was opened before any broker was found: find it now, with
    // the certificate presented.
    if (!client() && card.ready())
    {
        post(EvSmartcardReady());
        return;
    }
    // A missing client at this point means that no card is ready either, since the branch above
    // has taken the other case.
    if (!require_client("ConnectingToUrl"))
        return;
    // The card goes to the client before the connection starts, because a client certificate is
    // presented during the TLS handshake.
    if (card.ready())
        card.present_through(*client());
    connect_to_broker(*client(), m.get_server_url());
}

// Starts the attempt with the settings held by the machine. The answer comes to
// connect_to_broker_handler, which picks the next state.
void ConnectingToUrl::connect_to_broker(ConnectionBrokerClient& broker, const std::string& url)
{
    PreSessionMachine& m = machine();
    set_status("Connecting");
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "security mode: %d", static_cast<int>(m.get_security_mode()));
    const bool started =
        broker.connect_to_broker(url, kProductName, product_version(), get_platform(), m.get_language(),
                                 m.get_security_mode(), m.get_broker_version(), m.get_oauth_enabled(),
                                 bind_alive(&ConnectingToUrl::connect_to_broker_handler));
    // With nothing started there is no answer to wait for, so the state cancels instead of
    // reaching the wait below.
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
    // A result that take_answer turns down ends the handler here, before any field of the
    // certificate result is read.
    if (!take_answer<EvCancel>(result))
        return;
    // Recorded before the certificate is judged, so the flag is up to date on the way to
    // CertFailure as well as to the hello.
    top_state().set_cert_verified(cert.cert_verified);
    // Only a message: a store that cannot be written does not change which event is posted below.
    if (!cert.store_problem.empty())
        tell_certificate_not_remembered(cert.store_problem);
    // There are three ways on. A certificate that did not fail leads to the hello. So does a mere
    // warning when this host and SHA-256 fingerprint were already taken. Anything else goes to
    // CertFailure, and a failure that is more than a warning does so even if the same certificate
    // was taken before.
    if (!cert.failed)
        post(EvNext());
    else if (cert.warning_only && machine().broker_certificate_taken(cert.host_name, cert.cert_info.sha256_fingerprint))
    {
        // The user took this very certificate a moment ago, before the
        // broker-type probe showed the card to the broker.
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The broker's certificate is the one taken before the card was shown to it");
        post(EvNext());
    }
    else
        post(EvCertFailed(cert.warning_only, cert.message, cert.cert_info, cert.host_name));
}

// The user who goes on past a certificate warning expects the certificate
// to be known next time; a store that cannot be written breaks that quietly
// unless it is said, as any other file the sign-in fails to save.
void ConnectingToUrl::tell_certificate_not_remembered(const std::string& store_path)
{
    // The path is added after translation, on a line of its own, so the text looked up for
    // translation is the same for every path.
    const std::string message =
        Interaction::translate(
            "The certificate of the broker could not be remembered: the file of accepted certificates cannot be written.") +
        "\n" + store_path;
    display_error(ConnectionBrokerClient::Severity(3), "Certificate store", message, "");
}

// ---------------------------------------------------------------------------

SendingHello::SendingHello(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    // The hello goes over the connection that ConnectingToUrl opened, so without a client there is
    // nothing to send it on.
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
    // Written on each accepted hello, with true or false, so no value from an earlier broker
    // remains. WhichDisconnect reads it later to choose between a restart and a step back.
    machine().set_no_auth(auth.type == ConnectionBrokerClient::AuthResult::AUTH_RESULT_AUTHENTICATED);
    post(EvConnected(auth));
}

// ---------------------------------------------------------------------------

CertFailure::CertFailure(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    const EvCertFailed* failed = triggering<EvCertFailed>();
    // The reason, the certificate and the host travel inside the event, so the page cannot be
    // built when something else led here.
    if (!failed)
    {
        internal_error("CertFailure", __LINE__, InternalErrorCause::OutsideInput);
        post(EvBack());
        return;
    }
    // Used twice: it shapes the page, and after the page has closed it decides whether going on is
    // possible at all.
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
    // The user did not go on, so the connection is dropped before the step back. The client is
    // tested because this state never required one.
    if (client())
        client()->disconnect_from_broker();
    post(EvBack());
}

// ---------------------------------------------------------------------------

namespace {

// Carries the results of the background read: filled by the work off the UI thread, and read by
// the state only after the wait has succeeded.
struct CardOffer
{
    std::vector<std::string> issuers;
    std::vector<SmartcardCertificate> certificates;
};

// A key the client cannot sign a handshake with (OpenSSL's security level, or
// a type no card here signs with) is said by the certificate's name, before
// any connection could go on without it. True when it was refused.
bool refuse_key_of(const SmartcardCertificate& certificate, const std::function<void(const std::string&)>& show)
{
    // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a local one.
    const unsigned char* der = certificate.der.data();
    std::unique_ptr<X509, decltype(&X509_free)> parsed(d2i_X509(nullptr, &der, static_cast<long>(certificate.der.size())),
                                                       X509_free);
    // An empty text means the key can be used. Bytes that do not parse count as refused too, with
    // "no certificate" as the reason.
    const std::string refused = parsed ? SmartCardKey::refusal(parsed.get()) : std::string("no certificate");
    if (refused.empty())
        return false;
    client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The card's certificate \"%s\" has a key this client cannot sign with (%s)",
               certificate.subject.c_str(), refused.c_str());
    // Both values go into one arg call, which replaces %1 and %2 in a single pass. With two
    // chained calls, a subject that itself contains "%2" would have the reason put into it.
    const std::string text =
        QString::fromStdString(Interaction::translate(
                                   "The certificate \"%1\" on the smart card has a key this client cannot sign in with (%2). "
                                   "A card needs an RSA key of 2048 bits or more, or an EC key on the curve P-256 or P-384."))
            .arg(QString::fromStdString(certificate.subject), QString::fromStdString(refused))
            .toStdString();
    // How the text is shown is left to the caller, because display_error belongs to the states and
    // this is a free function.
    show(text);
    return true;
}

// What a user tells rows apart by: the holder and the day the certificate
// ends. The rest of a subject or an issuer may be cut short in a narrow
// row, and minutes are not read.
bool read_alike(const SmartcardCertificateChoice& a, const SmartcardCertificateChoice& b)
{
    // Only the first ten characters are compared, so a time of day after them makes no difference.
    // A shorter text is taken whole.
    const auto day = [](const std::string& valid_until) { return valid_until.substr(0, 10); };
    // Falling back to the subject keeps two certificates without a holder from counting as alike
    // just because both names are empty.
    const auto holder = [](const SmartcardCertificateChoice& c) { return c.holder.empty() ? c.subject : c.holder; };
    return holder(a) == holder(b) && day(a.valid_until) == day(b.valid_until);
}

// The rows of the certificate choice. Certificates whose rows would read
// alike are told apart by their fingerprints.
std::vector<SmartcardCertificateChoice> certificate_choices(const std::vector<SmartcardCertificate>& certificates)
{
    // Row i stays certificate i. The fingerprints below rely on that order, and so does
    // SelectingSmartcardCert when it turns the selected row back into a candidate.
    std::vector<SmartcardCertificateChoice> choices;
    for (const SmartcardCertificate& certificate : certificates)
        choices.push_back({certificate.subject, certificate.issuer, certificate.valid_until, certificate.holder});
    std::vector<bool> marked(choices.size(), false);
    // Each pair is compared once and both rows of a match are marked. With rows A, B, A the pair 0
    // and 2 matches, so those two get fingerprints and row 1 stays plain.
    for (std::size_t i = 0; i < choices.size(); ++i)
        for (std::size_t j = i + 1; j < choices.size(); ++j)
            if (read_alike(choices[i], choices[j]))
                marked[i] = marked[j] = true;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (marked[i])
            choices[i].fingerprint = short_fingerprint(certificates[i].der);
    return choices;
}

}  // namespace

ProbingForValidIssuers::ProbingForValidIssuers(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    PreSessionMachine& m = machine();
    ServerUrl parts;
    // An address that does not parse leaves host empty, and the work below then skips asking the
    // broker for its authorities.
    if (parse_server_url(m.get_server_url(), "443", parts))
    {
        host = parts.host;
        port = parts.port;
    }
    std::shared_ptr<SmartcardToken> token = m.smartcard().token();
    if (!token)
    {
        internal_error("ProbingForValidIssuers", __LINE__, InternalErrorCause::OutsideInput);
        post(EvCancel());
        return;
    }
    // The work captures shared pointers and copies, never this state, so everything it touches
    // stays valid for as long as it runs.
    auto offer = std::make_shared<CardOffer>();
    auto find = m.dependencies().find_issuers;
    const std::string h = host;
    const std::string p = port;
    // When the wait returns false the constructor ends without posting an event and without
    // reading the offer.
    if (!wait_off_ui_thread("Reading the certificates on the smart card", [find, h, p, token, offer] {
            if (find && !h.empty())
                offer->issuers = find(h, p);
            offer->certificates = token->certificates_with_keys();
        }))
        return;
    issuer_names = offer->issuers;
    std::vector<SmartcardCertificate> fitting = certificates_fitting_authorities(offer->certificates, issuer_names);
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK,
               "The broker names %zu certificate authorities; %zu of the card's %zu certificates with a key fit",
               issuer_names.size(), fitting.size(), offer->certificates.size());
    // No fitting certificate cancels the sign-in, a single one is taken without asking, and
    // several are left to the user.
    if (fitting.empty())
    {
        display_error(ConnectionBrokerClient::Severity(2), "Smart card",
                      "The smart card holds no certificate that this broker accepts.", "");
        post(EvCancel());
        return;
    }
    if (fitting.size() == 1)
    {
        // The key is checked before choose, so a certificate that cannot sign is never the chosen
        // one when ConnectingToUrl is entered again.
        if (refuse_key_of(fitting.front(), [this](const std::string& text) {
                display_error(ConnectionBrokerClient::Severity(2), "Smart card", text, "");
            }))
        {
            post(EvCancel());
            return;
        }
        if (!m.smartcard().choose(fitting.front()))
        {
            display_error(ConnectionBrokerClient::Severity(2), "Smart card",
                          "The smart card holds no certificate that this broker accepts.", "");
            post(EvCancel());
            return;
        }
        post(EvNext());
        return;
    }
    // The list is handed to SmartcardSignIn because this state is gone by the time
    // SelectingSmartcardCert reads it. It is moved, so its size had to be logged earlier.
    m.smartcard().set_candidates(std::move(fitting));
    post(EvSpecifyCert());
}

SelectingSmartcardCert::SelectingSmartcardCert(my_context ctx) : ConnectingToBrokerBase(ctx)
{
    SmartcardSignIn& card = machine().smartcard();
    SmartcardCertSelectInteraction* page = view().get_smartcard_cert_select_interaction(nullptr);
    if (missing_interaction(page, "certificate choice"))
        return;
    page->set_card_label(card.info().label);
    page->set_certificates(certificate_choices(card.candidates()));
    // The page comes back after a row outside the list, a refused key or a failed choose. The loop
    // ends with a chosen certificate, or with a page closed without an answer.
    for (;;)
    {
        if (!process_run_loop(*page))
        {
            view().dismiss(page);
            return;
        }
        const int index = page->selected_index();
        // The sign is tested before the cast, since -1 as a size_t would be a huge number.
        if (index >= 0 && static_cast<size_t>(index) < card.candidates().size())
        {
            const SmartcardCertificate chosen = card.candidates()[static_cast<size_t>(index)];
            if (refuse_key_of(chosen, [this](const std::string& text) {
                    display_error(ConnectionBrokerClient::Severity(2), "Smart card", text, "");
                }))
                continue;
            if (card.choose(chosen))
            {
                post(EvCertSelected());
                return;
            }
        }
    }
}
