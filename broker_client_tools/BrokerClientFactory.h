#pragma once

#include "broker_client_tools/BrokerType.h"

#include <functional>

class ConnectionBrokerClient;

// Makes the broker client for a probed kind. The direct-host client is built
// in; the connection-manager and Kelm clients live in their own libraries and
// add their creators here through their registration functions, which the
// program calls once at start-up (explicit calls, so static linking keeps them).
class BrokerClientFactory {
public:
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;
    // Returns a new client the caller owns, or null.
    using Creator = std::function<ConnectionBrokerClient*()>;

    // A new client for types 0, 1 and 3 when one can be made; null for any
    // other type and for a kind whose library registered no creator.
    static ConnectionBrokerClient* create(BROKER_TYPE type);
    // Deletes a client made by create; null is ignored.
    static void destroy(ConnectionBrokerClient* client);

    // Installs (or, with an empty creator, removes) the creator for type 0 or
    // 1. Returns false for any other type, whose client is not pluggable.
    static bool register_creator(BROKER_TYPE type, Creator creator);
    static bool has_creator(BROKER_TYPE type);
};
