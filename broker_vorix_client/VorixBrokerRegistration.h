#pragma once

// Makes BrokerClientFactory create a VorixBrokerClient for the connection
// manager. The program calls it once at start-up. Returns false when the
// factory refuses the registration.
bool register_vorix_broker_client();
