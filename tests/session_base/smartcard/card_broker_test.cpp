// A sign-in with the certificate of a card (a SoftHSM2 token reached through
// p11-kit) against the scripted broker program over real HTTPS, where the
// broker asks for a client certificate of a card CA made at test time, or
// insists on one for every connection. The signature of each handshake is
// made on the token.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <openssl/x509.h>

#include "broker_client_tools/QueryBrokerClient.h"
#include "broker_client_utils/lingering_work.h"
#include "pre_session/controller/QueryBrokerProbe.h"
#include "broker_https_xml_client/HttpsXmlClient.h"
#include "broker_client_tools/client_certificate_transports.h"
#include "broker_kelm_client/KelmBrokerClient.h"
#include "broker_vorix_client/VorixBrokerClient.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "session_base/smartcard/card_signing_handler.h"
#include "tests/fixtures/smartcard/soft_hsm_token.h"
#include "tests/fixtures/transport/ScriptedBrokerSetup.h"
#include "tests/fixtures/patience.h"

namespace {

using namespace std::chrono_literals;
using scripted_broker::RecordedRequest;

// The CA is a function-local static, so it is made once, on the first call, and every test in the
// process gets the same object. The cards' certificates and the PEM file handed to the broker both
// come from it, and that is why the broker can verify the cards. The reference stays valid until
// the process ends.
const halv_test::KeyAndCert& card_ca()
{
    static const halv_test::KeyAndCert ca = [] {
        halv_test::CertOptions options;
        options.common_name = "Halvane Card CA";
        options.is_ca = true;
        return halv_test::make_certificate(options, halv_test::test_pki().self_signed.key, nullptr);
    }();
    return ca;
}

// A card with one certificate of the card CA, unlocked, and what the
// transport needs to present it: the certificate and a signer on the token.
class UnlockedCard {
public:
    // `module`: p11-kit's proxy module when empty, else the card module of
    // the tests (whose control() makes the card slow or hang).
    explicit UnlockedCard(const std::string& module = "") : m_ca_folder("card_ca_")
    {
        halv_test::CardIdentity identity;
        identity.common_name = "Card User";
        identity.issuer = &card_ca();
        m_soft.add_identity(identity);
        std::string error;
        m_token = open_smartcard_token(module, error);
        // The ASSERT macros return from the enclosing function and do not compile in a
        // constructor, so failures here are recorded with EXPECT and the construction goes on.
        EXPECT_TRUE(m_token) << error;
        EXPECT_EQ(m_token->login(SecretString(m_soft.user_pin())), SmartcardLoginResult::Unlocked);
        const auto certificates = m_token->certificates_with_keys();
        EXPECT_EQ(certificates.size(), 1u);
        // With an empty list, at(0) throws and ends the test instead of reading past the end.
        // d2i_X509 moves the pointer it is given past the bytes it parsed, so it works on this
        // local copy.
        const unsigned char* der = certificates.at(0).der.data();
        m_certificate.reset(d2i_X509(nullptr, &der, static_cast<long>(certificates[0].der.size())), X509_free);
        m_key_id = certificates[0].id;
        // The folder is a member, so it lives as long as this object. The tests declare the card
        // before the broker setup, which means the CA file is there for the broker's whole run.
        m_ca_file = m_ca_folder.write("card_ca.pem", card_ca().cert_pem());
    }

    // The pointer is borrowed: the X509 belongs to this object and the caller must not free it.
    X509* certificate() const { return m_certificate.get(); }
    halv_test::TestCardControl& control() { return m_soft.card(); }
    const std::string& ca_file() const { return m_ca_file; }
    // Counts calls of the signing handlers, not successes: a signature that fails or hangs has
    // been counted too.
    int signatures() const { return *m_signatures; }

    // Wraps the card's own handler in one that counts. The returned handler holds copies of shared
    // pointers and not `this`, so the token and the counter stay alive for a signature that is
    // still running after this object is gone.
    RsaSigningHandler signer() const
    {
        std::shared_ptr<SmartcardToken> token = m_token;
        std::vector<unsigned char> id = m_key_id;
        std::shared_ptr<std::atomic<int>> signatures = m_signatures;
        const RsaSigningHandler card = card_signing_handler(token, id);
        return [card, signatures](const CardSignatureInput& input, unsigned char* signature,
                                  unsigned int* signature_length) {
            // Counted before the card is called, so that a call that never returns shows in the
            // count. The counter is atomic because the signature may be made on another thread
            // than the one that reads signatures().
            ++*signatures;
            return card(input, signature, signature_length);
        };
    }

    // Works for any client that has these two setters, here the Kelm and the Vorix client. The
    // tests call it before they connect, since the handshake needs both the certificate and the
    // handler.
    template <class Client>
    void present_on(Client& client) const
    {
        client.set_rsa_signing_handler(signer());
        client.set_client_certificate(certificate());
    }

private:
    // Declared first and therefore destroyed last: members go in reverse order, so this object
    // lets go of m_token before the SoftHSM fixture it was opened from is torn down.
    halv_test::SoftHsmToken m_soft;
    halv_test::TemporaryFolder m_ca_folder;
    std::shared_ptr<SmartcardToken> m_token;
    std::shared_ptr<X509> m_certificate;
    std::vector<unsigned char> m_key_id;
    std::string m_ca_file;
    // One counter for all handlers made by signer(), so signatures() gives the total over every
    // client and connection that uses this card.
    std::shared_ptr<std::atomic<int>> m_signatures = std::make_shared<std::atomic<int>>(0);
};

// Builds the start of the broker's settings. `extra` is appended as it stands, so it must bring
// its own line ends, and its keys still belong to [connection]. Mode "ask" with file "/x/ca.pem"
// gives "[connection]", "client-certificate = ask" and "client-ca = /x/ca.pem", one per line.
std::string connection_section(const std::string& mode, const std::string& ca_file, const std::string& extra = "")
{
    return "[connection]\nclient-certificate = " + mode + "\nclient-ca = " + ca_file + "\n" + extra;
}

KelmClientOptions kelm_options()
{
    KelmClientOptions options = default_kelm_client_options();
    // An hour is far longer than a test runs, so no keepalive request opens a connection of its
    // own or slips into the recorded requests. The exact handshake counts below depend on that.
    options.keepalive_period = 1h;
    // A fixed zone keeps the requests independent of the machine the test runs on.
    options.time_zone_id = [] { return std::string("Europe/Berlin"); };
    return options;
}

// The caller names only the types the handler receives; Client and Send are deduced from the
// arguments. The answers come back as a tuple in the same order, ready for a structured binding.
template <typename... Args, typename Client, typename Send>
std::tuple<Args...> call(Client& client, Send send)
{
    return poll_until_answered<Args...>(client, send);
}

// Returns the result for the server's certificate and writes the broker's result to `result`,
// overwriting what was there, so one variable can serve several connections in a row.
CertResult connect(ConnectionBrokerClient& client, const std::string& url, BrokerResult& result)
{
    auto [broker, certificate] = call<BrokerResult, CertResult>(client, [&](BrokerConnectedHandler h) {
        client.connect_to_broker(url, "Halvane vorix client", "2.1", "Linux", "en_US", Security::MODE_STRICT, "2.1",
                                 false, h);
    });
    result = broker;
    return certificate;
}

void expect_every_request_shows_the_card(const std::vector<RecordedRequest>& requests)
{
    // Without this check an empty list would pass, as the loop would compare nothing. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request.field("client-certificate"), "Card User") << request.request;
}

// The short idle limit of 200 ms makes the broker close the connection in the middle of a session,
// so the test sees a first connection and a reconnection with the same client and the same card.
TEST(CardSignIn, KelmBrokerThatInsistsSeesTheCardOnEveryConnectionAndConfirmsIt)
{
    UnlockedCard card;
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file(), "idle-close-ms = 200\n") +
                                  "[kelm]\nscreens = cert-auth\n",
                              "card_kelm_");
    KelmBrokerClient client(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()), kelm_options());
    card.present_on(client);

    BrokerResult connected;
    const CertResult server = connect(client, setup.broker().url(), connected);
    ASSERT_FALSE(connected.is_error) << connected.message;
    ASSERT_FALSE(server.failed) << server.message;
    auto [hello, locale, none] =
        call<BrokerResult, HelloResult, AuthResult>(client, [&](SendHelloResponseHandler h) { client.send_hello(h); });
    ASSERT_FALSE(hello.is_error) << hello.message;
    auto [asked, screen] = call<BrokerResult, AuthResult>(
        client, [&](AuthenticationHandler h) { client.get_authentication_configuration(h); });
    EXPECT_EQ(screen.type, AuthResult::AUTH_RESULT_CONFIRM_CERT);
    auto [confirmed, signed_in] = call<BrokerResult, AuthResult>(
        client, [&](AuthenticationHandler h) { client.send_certificate_confirmation(true, "", "", h); });
    EXPECT_EQ(signed_in.type, AuthResult::AUTH_RESULT_AUTHENTICATED);

    // The broker drops the idle connection; the next request connects anew
    // and shows the card again.
    halv_test::poll_patiently([&] { return setup.broker().connection_counts().closed >= 1; },
                              "the broker to close the idle connection", std::chrono::milliseconds(1));
    // The answer itself is not looked at. The call is there to force a new connection, and it
    // returns once the desktop list request has been answered.
    call<BrokerResult, DesktopListResult>(client, [&](DesktopsListHandler h) { client.send_get_desktop_list_request(h); });

    const auto requests = setup.broker().recorded_requests();
    expect_every_request_shows_the_card(requests);
    // One handshake carries everything up to the confirmation and one the desktop list after the
    // idle close. Each needs its own signature, hence two of both.
    EXPECT_EQ(setup.broker().connection_counts().handshakes, 2);
    EXPECT_EQ(card.signatures(), 2);
    // At least four requests keep index 2 below in range and leave room for one more after the
    // confirmation. This is an ASSERT because going on with a shorter list would read past its
    // end.
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[2].field("screen"), "cert-auth");
    EXPECT_EQ(requests[2].field("accept"), "true");
    EXPECT_NE(requests.back().request, "do-submit-authentication") << "the desktop list reached the broker";
}

// The card is presented once, before the first connection, and not again after the disconnection.
// The second handshake with a broker that insists can therefore succeed only if the client itself
// carries the certificate and the signer over.
TEST(CardSignIn, KelmClientConnectingAgainAfterADisconnectionStillPresentsTheCard)
{
    UnlockedCard card;
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file()), "card_kelm_");
    KelmClientOptions options = kelm_options();
    // The factory lets the client make further transports by itself. The first one, passed to the
    // constructor on the next line, comes from the same factory.
    options.make_transport = [] { return std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()); };
    KelmBrokerClient client(options.make_transport(), options);
    card.present_on(client);

    BrokerResult connected;
    connect(client, setup.broker().url(), connected);
    ASSERT_FALSE(connected.is_error) << connected.message;
    client.disconnect_from_broker();
    connect(client, setup.broker().url(), connected);
    ASSERT_FALSE(connected.is_error) << connected.message;
    // Under TLS 1.3 the client's side ends before the broker's.
    halv_test::poll_patiently([&] { return setup.broker().connection_counts().handshakes >= 2; },
                              "the broker to complete the second handshake", std::chrono::milliseconds(1));
    // The poll above ends at two or more; this line makes sure there was no third.
    EXPECT_EQ(setup.broker().connection_counts().handshakes, 2);
}

// The card is made only for its CA file, which the broker needs for its settings. present_on() is
// left out on purpose, so the client has no certificate to show.
TEST(CardSignIn, WithoutTheCardTheInsistingBrokerRefusesEveryHandshake)
{
    UnlockedCard card;
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file()), "card_kelm_");
    KelmBrokerClient client(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()), kelm_options());

    // Under TLS 1.3 the client's side of the handshake ends before the
    // server has looked at the certificate: the refusal may only show in
    // the first request.
    BrokerResult connected;
    connect(client, setup.broker().url(), connected);
    if (!connected.is_error) {
        auto [hello, locale, none] = call<BrokerResult, HelloResult, AuthResult>(
            client, [&](SendHelloResponseHandler h) { client.send_hello(h); });
        EXPECT_TRUE(hello.is_error);
    }
    // Zero although the client may have believed itself connected: the broker counts a handshake
    // only when its own side has completed.
    EXPECT_EQ(setup.broker().connection_counts().handshakes, 0);
    EXPECT_TRUE(setup.broker().recorded_requests().empty());
}

TEST(CardSignIn, ConnectionManagerThatAsksTakesTheCardAndOneWithoutGoesOnWithout)
{
    UnlockedCard card;
    ScriptedBrokerSetup setup(connection_section("ask", card.ca_file()), "card_vorix_");
    // Both passes use the same broker, whose list of requests keeps growing, so the checks look at
    // the last entry. Without the card the field is empty.
    for (const bool with_card : {true, false}) {
        VorixBrokerClient client(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()), default_local_identity());
        if (with_card)
            card.present_on(client);
        BrokerResult connected;
        connect(client, setup.broker().url(), connected);
        ASSERT_FALSE(connected.is_error) << connected.message;
        auto [hello, locale, step] = call<BrokerResult, HelloResult, AuthResult>(
            client, [&](SendHelloResponseHandler h) { client.send_hello(h); });
        ASSERT_FALSE(hello.is_error) << hello.message;
        const auto requests = setup.broker().recorded_requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().request, "hello");
        EXPECT_EQ(requests.back().field("client-certificate"), with_card ? "Card User" : "");
    }
    // Only the pass with the card signed; the pass without it must not have reached the token.
    EXPECT_EQ(card.signatures(), 1);
}

TEST(CardSignIn, TheBrokerProbeFindsAnInsistingBrokerWithTheCardsCertificate)
{
    UnlockedCard card;
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file()), "card_probe_");
    for (const bool with_card : {true, false}) {
        QueryBrokerClient::TransportFactory transports = QueryBrokerClient::default_transport_factory();
        // The wrapped factory gives each transport the certificate and the signer, so the probe
        // itself needs no knowledge of the card. The second pass keeps the plain factory.
        if (with_card)
            transports = transports_presenting_certificate(transports, card.certificate(), card.signer());
        QueryBrokerClient probe(setup.broker().url(), QueryBrokerClient::BROKER_UNKNOWN, transports);
        // Empty until the handler has run, which tells "no answer yet" from an answer that no
        // broker was found, a negative value.
        std::optional<QueryBrokerClient::BROKER_TYPE> found;
        probe.get_broker_type([&](QueryBrokerClient::BROKER_TYPE type) { found = type; });
        halv_test::poll_patiently(
            [&] {
                probe.update();
                return found.has_value();
            },
            "the probe to end", std::chrono::milliseconds(1));
        if (with_card)
            EXPECT_EQ(*found, QueryBrokerClient::BROKER_VORIX);
        else
            EXPECT_LT(*found, 0) << "no broker kind found without the card";
    }
}

// The names the issuer finder reads from the broker's certificate request,
// as the sign-in asks for them before it offers the card's certificates.
std::vector<std::string> issuers_the_broker_names(unsigned short port)
{
    HttpsXmlClient client;
    bool answered = false;
    // The server's certificate is not verified, because only the names in its certificate request
    // are wanted. The handler ignores the result for the same reason: it just marks that the
    // attempt is over.
    client.connect("127.0.0.1:" + std::to_string(port), Security::MODE_NO_VERIFY,
                   [&answered](IHttpsXmlClient::ConnectResult) { answered = true; }, std::nullopt, "443");
    halv_test::poll_patiently(
        [&] {
            client.update(false);
            return answered;
        },
        "the handshake with the broker", std::chrono::milliseconds(1));
    return client.requested_authorities();
}

TEST(CardSignIn, OnlyTheCardsCertificatesOfTheCaTheBrokerNamesAreOffered)
{
    halv_test::SoftHsmToken soft;
    halv_test::CardIdentity of_card_ca;
    of_card_ca.common_name = "Card User";
    of_card_ca.issuer = &card_ca();
    soft.add_identity(of_card_ca);
    halv_test::CardIdentity of_other_ca;
    of_other_ca.common_name = "Other";
    // An id of its own keeps the second key and certificate apart from the first on the token.
    of_other_ca.id = {0x02};
    soft.add_identity(of_other_ca);  // the test CA, which the broker does not name
    halv_test::TemporaryFolder folder("card_ca_");
    ScriptedBrokerSetup setup(connection_section("ask", folder.write("card_ca.pem", card_ca().cert_pem())),
                              "card_issuers_");
    std::string error;
    auto token = open_smartcard_token("", error);
    ASSERT_TRUE(token) << error;
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);

    const std::vector<std::string> names = issuers_the_broker_names(setup.broker().port());
    // The broker's CA file holds a single certificate, so it names a single authority. Of the two
    // certificates on the token, only the one issued by that CA may pass the filter.
    ASSERT_EQ(names.size(), 1u);
    const auto fitting = certificates_fitting_authorities(token->certificates_with_keys(), names);
    ASSERT_EQ(fitting.size(), 1u);
    EXPECT_NE(fitting[0].subject.find("CN = Card User"), std::string::npos) << fitting[0].subject;
}

// ---- a card that takes its time ---------------------------------------------

// Threads left inside the card, or on their way out, end before the card goes.
void wait_for_lingering_work()
{
    // Each try waits up to 100 ms for the threads, and the polling repeats it until none is left.
    halv_test::poll_patiently([] { return LingeringWork::wait_until_none(std::chrono::milliseconds(100)); },
                              "the card's threads to end", std::chrono::milliseconds(1));
}

// The signature takes 1500 ms, more than the one second of the first try. Had that time counted
// against the try, the probe would have begun a second handshake and asked for a second signature,
// so a count of one shows that it waited.
TEST(CardSignIn, TheProbesFirstOneSecondTryDoesNotRunOutOnTheCardsTime)
{
    UnlockedCard card(halv_test::SoftHsmToken::test_card_module_path());
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file()), "card_probe_");
    card.control().set("sign_ms", "1500");  // longer than the first try's limit
    QueryBrokerProbe probe(setup.broker().url(), QueryBrokerClient::BROKER_UNKNOWN);
    probe.present_client_certificate(card.certificate(), card.signer(), "");
    std::optional<QueryBrokerClient::BROKER_TYPE> found;
    probe.get_broker_type([&](QueryBrokerClient::BROKER_TYPE type) { found = type; });
    halv_test::poll_patiently(
        [&] {
            probe.update();
            return found.has_value();
        },
        "the probe to end", std::chrono::milliseconds(1));
    EXPECT_EQ(*found, QueryBrokerClient::BROKER_VORIX);
    EXPECT_EQ(card.signatures(), 1) << "the first try gave up while the card signed, and the probe tried again";
    probe.disconnect_from_broker();
}

TEST(CardSignIn, TheProbeIsPolledAndDroppedWhileTheCardsSignatureHangs)
{
    UnlockedCard card(halv_test::SoftHsmToken::test_card_module_path());
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file()), "card_probe_");
    // The journal and the hang are set before the probe starts, so the first C_Sign is both
    // recorded and held.
    card.control().set("journal", "1");
    card.control().set("hang", "C_Sign");
    auto probe = std::make_unique<QueryBrokerProbe>(setup.broker().url(), QueryBrokerClient::BROKER_UNKNOWN);
    probe->present_client_certificate(card.certificate(), card.signer(), "");
    bool found = false;
    probe->get_broker_type([&](QueryBrokerClient::BROKER_TYPE) { found = true; });
    // The thread that polls (the window's) gets control back while the
    // card signs, and can let the probe go (Cancel) without waiting for it.
    halv_test::poll_patiently(
        [&] {
            probe->update();
            const auto calls = card.control().journal();
            return std::find(calls.begin(), calls.end(), "C_Sign") != calls.end();
        },
        "the card to be asked for a signature", std::chrono::milliseconds(1));
    // Polled once more with the signature known to be pending: the call must return, and must not
    // report a result.
    probe->update();
    EXPECT_FALSE(found);
    // The probe goes while C_Sign still hangs. If its destructor waited for the signing thread,
    // the test would be stuck here, since the hang is lifted only on the next line.
    probe.reset();
    card.control().erase("hang");
    // Once released, the signing thread still has to leave the card module. Waiting for it here
    // keeps `card` alive until then, as it is destroyed at the end of the test.
    wait_for_lingering_work();
}

TEST(CardSignIn, ABrokerClientIsPolledAndDroppedWhileTheCardsSignatureHangs)
{
    UnlockedCard card(halv_test::SoftHsmToken::test_card_module_path());
    ScriptedBrokerSetup setup(connection_section("require", card.ca_file()), "card_vorix_");
    card.control().set("journal", "1");
    card.control().set("hang", "C_Sign");
    auto client = std::make_unique<VorixBrokerClient>();
    card.present_on(*client);
    bool connected = false;
    client->connect_to_broker(setup.broker().url(), "Halvane vorix client", "2.1", "Linux", "en_US",
                              Security::MODE_STRICT, "2.1", false,
                              [&](BrokerResult, CertResult) { connected = true; });
    // The client moves forward only through update(), so the poll drives it until the journal
    // shows that the handshake has reached the card.
    halv_test::poll_patiently(
        [&] {
            client->update();
            const auto calls = card.control().journal();
            return std::find(calls.begin(), calls.end(), "C_Sign") != calls.end();
        },
        "the card to be asked for a signature", std::chrono::milliseconds(1));
    client->update();
    EXPECT_FALSE(connected);
    // As with the probe, the order matters: drop the client during the hang, then lift the hang,
    // then wait for the threads.
    client.reset();
    card.control().erase("hang");
    wait_for_lingering_work();
}

}  // namespace
