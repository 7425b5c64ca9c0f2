#pragma once

// Makes BrokerClientFactory create a KelmBrokerClient for a Kelm broker. The
// program calls it once at start-up. Returns false when the factory refuses
// the registration.
bool register_kelm_broker_client();
