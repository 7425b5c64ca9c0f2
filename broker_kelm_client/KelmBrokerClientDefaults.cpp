/*
 * Builds a client with production defaults: each shorter constructor delegates to a longer one, so
 * the first transport and those from make_transport both come from CreateHttpsXmlClient.
 */
#include "broker_kelm_client/KelmBrokerClient.h"

#include "broker_client_tools/windows_time_zone.h"

KelmClientOptions default_kelm_client_options()
{
    KelmClientOptions options;
    options.make_transport = [] { return std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()); };
    options.time_zone_id = [] { return get_tzid(); };
    return options;
}

KelmBrokerClient::KelmBrokerClient() : KelmBrokerClient(std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()))
{
}

KelmBrokerClient::KelmBrokerClient(std::shared_ptr<IHttpsXmlClient> transport)
    : KelmBrokerClient(std::move(transport), default_kelm_client_options())
{
}

ConnectionBrokerClient* CreateKelmBrokerClient()
{
    return new KelmBrokerClient();
}

void DeleteKelmBrokerClient(ConnectionBrokerClient* client)
{
    // The base destructor is virtual, so this also runs KelmBrokerClient's own.
    delete client;
}
