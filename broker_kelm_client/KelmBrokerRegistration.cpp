#include "broker_kelm_client/KelmBrokerRegistration.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_kelm_client/KelmBrokerClient.h"

bool register_kelm_broker_client()
{
    return BrokerClientFactory::register_creator(BrokerTypeValues::BROKER_KELM, []() -> ConnectionBrokerClient* {
        // Only while the client's type code is the Kelm one.
        if (KelmBrokerClient::StaticType != BROKER_TYPE_CODE_KELM)
            return nullptr;
        return CreateKelmBrokerClient();
    });
}
