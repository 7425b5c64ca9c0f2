#include "pre_session/controller/DefaultDependencies.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "pre_session/controller/IBrokerProbe.h"
#include "pre_session/controller/NameResolver.h"
#include "pre_session/controller/QueryBrokerProbe.h"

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
    deps.prepare_connections = [] { default_tls_client_context()->read_system_trust_ahead(); };
    return deps;
}
