// A Kelm sign-in with the certificate of a smart card beside one with a
// password, against the scripted broker in-process on 127.0.0.1. Each
// sign-in starts as a freshly started client does (nothing to resume):
// connect, set-locale, get-configuration, the answer to the broker's screen
// (the certificate confirmed, or the password), the desktop list, logout.
// The card is a SoftHSM2 token reached through p11-kit's proxy module, and
// the broker insists on its certificate on every connection.
//
// Every signature the handshake asks of the token is timed, so that the
// card's own time can be taken out:
//     card without signing = card total - time inside the token's signing
//     card overhead        = card without signing - password total
// The token's signing time alone is measured as well (a SHA-256 digest, as
// TLS 1.2 hands it over). The two sign-ins take turns run by run after a
// warm-up round; figures are medians with their quartiles, in milliseconds.
//
//   card_sign_in_bench [runs] [--short]          (default 20)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <openssl/x509.h>

#include "bench/common/bench_figures.h"
#include "broker_https_xml_client/tls_session_cache.h"
#include "broker_kelm_client/KelmBrokerClient.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "session_base/smartcard/card_signing_handler.h"
#include "tests/fixtures/broker/KelmProtocolHandler.h"
#include "tests/fixtures/broker/RequestRecorder.h"
#include "tests/fixtures/broker/Scenario.h"
#include "tests/fixtures/broker/TlsBrokerServer.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/smartcard/soft_hsm_token.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fixtures/transport/ScriptedBrokerSetup.h"

namespace {

using Clock = std::chrono::steady_clock;
using scripted_broker::TlsBrokerServer;

const char* const kPassword = "Bench-Pa55";

const char* const kPasswordScenario = R"(
[account]
user = alice
password = Bench-Pa55
[kelm]
screens = windows-password
[desktop]
id = pool-a
name = Pool A
)";

const char* const kCardScenario = R"(
[kelm]
screens = cert-auth
[desktop]
id = pool-a
name = Pool A
)";

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The scripted broker of one kind of sign-in, for the whole benchmark.
class Broker {
public:
    Broker(const std::string& scenario, const std::string& folder, scripted_broker::ConnectionPolicy policy)
        : m_scenario(scripted_broker::Scenario::from_text(scenario)),
          m_recorder(""),
          m_server(folder + "/leaf_chain.pem", folder + "/leaf.key", 0, std::move(policy))
    {
        m_server.add_handler(std::make_unique<scripted_broker::KelmProtocolHandler>(m_scenario, m_recorder));
        m_server.start();
    }
    ~Broker() { m_server.stop(); }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_server.port()); }
    TlsBrokerServer& server() { return m_server; }

private:
    scripted_broker::Scenario m_scenario;
    scripted_broker::RequestRecorder m_recorder;
    TlsBrokerServer m_server;
};

// The card, unlocked once, and the time spent inside its signing.
class Card {
public:
    Card() : m_ca_folder("card_bench_ca_")
    {
        halv_test::CertOptions ca_options;
        ca_options.common_name = "Halvane Card CA";
        ca_options.is_ca = true;
        m_ca = halv_test::make_certificate(ca_options, halv_test::test_pki().self_signed.key, nullptr);
        halv_test::CardIdentity identity;
        identity.issuer = &m_ca;
        m_soft.add_identity(identity);
        std::string error;
        m_token = open_smartcard_token("", error);
        if (!m_token || m_token->login(SecretString(m_soft.user_pin())) != SmartcardLoginResult::Unlocked) {
            std::fprintf(stderr, "the card does not open: %s\n", error.c_str());
            std::exit(1);
        }
        const auto certificates = m_token->certificates_with_keys();
        const unsigned char* der = certificates.at(0).der.data();
        m_certificate.reset(d2i_X509(nullptr, &der, static_cast<long>(certificates[0].der.size())), X509_free);
        m_id = certificates[0].id;
        m_ca_file = m_ca_folder.write("card_ca.pem", m_ca.cert_pem());
    }

    const std::string& ca_file() const { return m_ca_file; }

    void present_on(KelmBrokerClient& client)
    {
        std::shared_ptr<SmartcardToken> token = m_token;
        std::vector<unsigned char> id = m_id;
        auto signing = m_signing;
        const RsaSigningHandler card = card_signing_handler(token, id);
        client.set_rsa_signing_handler([card, signing](const CardSignatureInput& input, unsigned char* signature,
                                                       unsigned int* signature_length) {
            const auto started = Clock::now();
            const bool ok = card(input, signature, signature_length) == 1;
            *signing += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
            return ok ? 1 : 0;
        });
        client.set_client_certificate(m_certificate.get());
    }

    // Nanoseconds spent signing since the last call.
    long long take_signing_time() { return m_signing->exchange(0); }

    double sign_once_ms()
    {
        unsigned char digest[32] = {1, 2, 3};
        unsigned char signature[512];
        unsigned int length = sizeof signature;
        const auto started = Clock::now();
        const bool ok = m_token->sign(m_id, SmartcardSignature::RsaPkcs1, digest, sizeof digest, signature, &length);
        return ok ? ms(Clock::now() - started) : -1;
    }

private:
    halv_test::SoftHsmToken m_soft;
    halv_test::TemporaryFolder m_ca_folder;
    halv_test::KeyAndCert m_ca;
    std::shared_ptr<SmartcardToken> m_token;
    std::shared_ptr<X509> m_certificate;
    std::vector<unsigned char> m_id;
    std::string m_ca_file;
    std::shared_ptr<std::atomic<long long>> m_signing = std::make_shared<std::atomic<long long>>(0);
};

// One whole sign-in; its time in milliseconds, or -1 when it failed.
double sign_in(const std::string& url, Card* card)
{
    default_tls_session_cache()->clear();
    KelmClientOptions options = default_kelm_client_options();
    options.keepalive_period = std::chrono::hours(1);
    options.time_zone_id = [] { return std::string("Europe/Berlin"); };
    const auto started = Clock::now();
    KelmBrokerClient client(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()), options);
    if (card != nullptr)
        card->present_on(client);
    auto [connected, server] = poll_until_answered<BrokerResult, CertResult>(client, [&](BrokerConnectedHandler h) {
        client.connect_to_broker(url, "Halvane vorix client", "2.1", "Linux", "en_US", Security::MODE_STRICT, "",
                                 false, h);
    });
    if (connected.is_error || server.failed)
        return -1;
    auto [hello, locale, none] =
        poll_until_answered<BrokerResult, HelloResult, AuthResult>(client, [&](SendHelloResponseHandler h) { client.send_hello(h); });
    auto [asked, screen] = poll_until_answered<BrokerResult, AuthResult>(
        client, [&](AuthenticationHandler h) { client.get_authentication_configuration(h); });
    auto [answered, signed_in] = poll_until_answered<BrokerResult, AuthResult>(client, [&](AuthenticationHandler h) {
        if (card != nullptr)
            client.send_certificate_confirmation(true, "", "", h);
        else
            client.send_password_authentication("alice", kPassword, "", h);
    });
    auto [listed, desktops] = poll_until_answered<BrokerResult, DesktopListResult>(
        client, [&](DesktopsListHandler h) { client.send_get_desktop_list_request(h); });
    client.disconnect_from_broker();
    const double total = ms(Clock::now() - started);
    const bool ok = !hello.is_error && !asked.is_error && !answered.is_error && !listed.is_error &&
                    signed_in.type == AuthResult::AUTH_RESULT_AUTHENTICATED;
    return ok ? total : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool short_run = bench::short_mode(argc, argv);
    const std::vector<char*> args = bench::without_short_flag(argc, argv);
    const int runs = short_run ? 1 : (args.size() > 2 ? std::max(1, std::atoi(args[1])) : 20);
    const int warmup = short_run ? 0 : 1;
    bench::print_machine_load();

    halv_test::TemporaryFolder folder("card_bench_");
    if (!halv_test::test_pki().write_files(folder.path())) {
        std::fprintf(stderr, "cannot write the certificates\n");
        return 1;
    }
    setenv("SSL_CERT_FILE", (folder.path() + "/ca.pem").c_str(), 1);
    setenv("HOME", folder.path().c_str(), 1);

    Card card;
    scripted_broker::ConnectionPolicy insisting;
    insisting.client_certificate = "require";
    insisting.client_ca_file = card.ca_file();
    Broker password_broker(kPasswordScenario, folder.path(), scripted_broker::ConnectionPolicy());
    Broker card_broker(kCardScenario, folder.path(), insisting);

    std::vector<double> card_signing;
    const std::vector<bench::Contender> contenders = {
        {"password", [&] { return sign_in(password_broker.url(), nullptr); }},
        {"card", [&] {
             card.take_signing_time();
             const double total = sign_in(card_broker.url(), &card);
             card_signing.push_back(card.take_signing_time() / 1e6);
             return total;
         }},
        {"token signing alone", [&] { return card.sign_once_ms(); }},
    };
    const auto figures = bench::interleave(contenders, warmup, runs);
    for (const auto& figure : figures)
        if (figure.empty())
            return 1;
    // The warm-up's signing time is not among the figures.
    card_signing.erase(card_signing.begin(), card_signing.begin() + warmup);

    std::vector<double> card_without_signing, overhead;
    for (std::size_t i = 0; i < figures[1].size(); ++i) {
        card_without_signing.push_back(figures[1][i] - card_signing[i]);
        overhead.push_back(card_without_signing.back() - figures[0][i]);
    }
    std::printf("Kelm sign-in, %d runs, milliseconds, median [quartiles]\n", runs);
    std::printf("  password sign-in              %s\n", bench::describe(bench::spread_of(figures[0])).c_str());
    std::printf("  card sign-in                  %s\n", bench::describe(bench::spread_of(figures[1])).c_str());
    std::printf("  token signing in the card run %s\n", bench::describe(bench::spread_of(card_signing)).c_str());
    std::printf("  card sign-in without signing  %s\n", bench::describe(bench::spread_of(card_without_signing)).c_str());
    std::printf("  card overhead beyond password %s\n", bench::describe(bench::spread_of(overhead)).c_str());
    std::printf("  token signing alone           %s\n", bench::describe(bench::spread_of(figures[2])).c_str());
    const auto counted = card_broker.server().counters();
    std::printf("card broker: %u full and %u resumed handshakes\n", counted.full_handshakes,
                counted.resumed_handshakes);
    bench::print_machine_load("at end");
    return 0;
}
