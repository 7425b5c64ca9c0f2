#pragma once

#include <memory>

#include "pre_session/controller/PreSessionStateBase.h"

struct ConnectingToBroker;
struct ConnectionManagement;

// Forgets the address.
struct ClearingUrl : PreSessionBase<ClearingUrl, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvBack, DecideSavedConnections>>;

    explicit ClearingUrl(my_context ctx);
};

// Logs out, disconnects and drops the broker client.
struct DisconnectingFromBroker : PreSessionBase<DisconnectingFromBroker, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvBack, DecideSavedConnections>>;

    explicit DisconnectingFromBroker(my_context ctx);
    void logout_handler(ConnectionBrokerClient::BrokerResult result);
};

// Logs out and forgets the password; the same broker is signed in to again.
struct ClearingAuth : PreSessionBase<ClearingAuth, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvBack, ConnectingToBroker>>;

    explicit ClearingAuth(my_context ctx);
    ~ClearingAuth();
    void logout_handler(ConnectionBrokerClient::BrokerResult result);

private:
    std::shared_ptr<ConnectionBrokerClient> m_client;
};

// Logs out, forgets the password and the address, and shows the saved
// connections.
struct ClearAuthAndSave : PreSessionBase<ClearAuthAndSave, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvBack, ConnectionManagement>>;

    explicit ClearAuthAndSave(my_context ctx);
    ~ClearAuthAndSave();
    void logout_handler(ConnectionBrokerClient::BrokerResult result);

private:
    std::shared_ptr<ConnectionBrokerClient> m_client;
};
