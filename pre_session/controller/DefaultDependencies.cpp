#include "pre_session/controller/DefaultDependencies.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "pre_session/controller/IBrokerProbe.h"
#include "pre_session/controller/NameResolver.h"
#include "pre_session/controller/QueryBrokerProbe.h"
#include "broker_client_tools/client_cert_finder.h"
#include "broker_client_tools/windows_time_zone.h"
#include "session_base/smartcard/SmartcardToken.h"

namespace {

// Asks the broker's TLS server which authorities it names in its
// certificate request, with the finder's throw-away handshake.
std::vector<std::string> find_issuers_of(const std::string& host, const std::string& port)
{
    std::vector<std::string> names;
    void* finder = client_cert_finder_create();
    if (!finder)
        return names;
    client_cert_finder_find_async(finder, host.c_str(), port.c_str());
    client_cert_finder_run(finder);
    if (client_cert_finder_error_code(finder) == 0)
    {
        const unsigned count = client_cert_finder_num_issuer_names(finder);
        for (unsigned i = 0; i < count; ++i)
        {
            const int room = client_cert_finder_get_issuer_name(finder, i, nullptr, 0);
            if (room <= 0)
                continue;
            std::string name(static_cast<size_t>(room), '\0');
            client_cert_finder_get_issuer_name(finder, i, &name[0], static_cast<unsigned>(room));
            name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
            names.push_back(name);
        }
    }
    client_cert_finder_free(finder);
    return names;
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
    deps.open_smartcard = [](const std::string& module, std::string& error) {
        return share_closing_off_thread(open_smartcard_token(module, error));
    };
    deps.find_issuers = &find_issuers_of;
    deps.watch_smartcard = [](std::shared_ptr<SmartcardToken> token, std::function<void()> on_removed) {
        return std::shared_ptr<void>(std::make_shared<SmartcardRemovalMonitor>(std::move(token), std::move(on_removed)));
    };
    return deps;
}
