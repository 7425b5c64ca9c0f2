/*
 * Registers a creator with BrokerClientFactory under BROKER_VORIX; each call of it makes a new
 * client.
 */
#include "broker_vorix_client/VorixBrokerRegistration.h"

#include "broker_client_tools/BrokerClientFactory.h"
#include "broker_vorix_client/VorixBrokerClient.h"

bool register_vorix_broker_client()
{
    return BrokerClientFactory::register_creator(BrokerTypeValues::BROKER_VORIX, [] { return CreateVorixBrokerClient(); });
}
