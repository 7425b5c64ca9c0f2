#include "pre_session/controller/DefaultDependencies.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "pre_session/controller/IBrokerProbe.h"
#include "pre_session/controller/NameResolver.h"
#include "pre_session/controller/QueryBrokerProbe.h"
#include "broker_https_xml_client/HttpsXmlClient.h"
#include "broker_client_tools/windows_time_zone.h"
#include "session_base/smartcard/SmartcardToken.h"

namespace {

// A broker that does not answer the handshake in this time names no
// authority; the sign-in goes on and its own connection says what is wrong.
const std::chrono::seconds kCertificateRequestLimit{20};

// The authorities the broker's TLS server names in its certificate request,
// as OpenSSL's certificate callback hands them to the transport during the
// handshake (DER of each name), kept even when a broker that insists then
// ends the handshake for want of a certificate. No certificate is presented.
std::vector<std::string> find_issuers_of(const std::string& host, const std::string& port)
{
    HttpsXmlClient::Options options;
    options.tls_context = default_tls_client_context();
    HttpsXmlClient client(options);
    bool answered = false;
    const std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    // The names are not a secret, and nothing of ours is shown: the
    // server's certificate is judged on the sign-in's own connection.
    client.connect(address, Security::MODE_NO_VERIFY, [&answered](IHttpsXmlClient::ConnectResult) { answered = true; },
                   std::chrono::duration_cast<std::chrono::milliseconds>(kCertificateRequestLimit), port);
    while (!answered && client.wait_for_work(std::chrono::steady_clock::now() + kCertificateRequestLimit))
    {
    }
    client.disconnect();
    return client.requested_authorities();
}

}  // namespace

PreSessionDependencies default_presession_dependencies()
{
    PreSessionDependencies deps;
    deps.sleep = real_run_loop_sleeper();
    deps.make_client = [](BrokerTypeValues::BROKER_TYPE type) {
        return std::shared_ptr<ConnectionBrokerClient>(BrokerClientFactory::create(type), &BrokerClientFactory::destroy);
    };
    deps.make_probe = [](const std::string& url, BrokerTypeValues::BROKER_TYPE type) {
        return std::shared_ptr<IBrokerProbe>(std::make_shared<QueryBrokerProbe>(url, type));
    };
    deps.make_resolver = []() { return std::shared_ptr<IHostNameResolver>(std::make_shared<NameResolver>()); };
    // OpenSSL's first context costs milliseconds (its configuration and
    // algorithms); the probe's and the broker client's transports share it.
    // The system's trust is read on a thread of its own meanwhile, into a
    // store the first verified connection takes over; the probe, which does
    // not verify, uses the context's store as it is.
    // The connection manager's desktop request names the local time zone in
    // Windows terms, from a table of some five hundred names read on first
    // use: it is read now, on the thread that signs in, not during the
    // sign-in.
    deps.prepare_connections = [] {
        default_tls_client_context()->read_system_trust_ahead();
        ready_windows_zone_table();
    };
    deps.open_smartcard = [](const std::string& module, const std::string& card_key, std::string& error,
                             std::vector<SmartcardCard>& cards) {
        return share_closing_off_thread(open_smartcard_token(module, error, card_key, &cards));
    };
    deps.find_issuers = &find_issuers_of;
    deps.watch_smartcard = [](std::shared_ptr<SmartcardToken> token, std::function<void()> on_removed) {
        return std::shared_ptr<void>(std::make_shared<SmartcardRemovalMonitor>(std::move(token), std::move(on_removed)));
    };
    return deps;
}
