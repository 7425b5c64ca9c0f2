#pragma once

#include <memory>

#include "pre_session/controller/PreSessionStateBase.h"

struct ConnectingToBroker;
struct ConnectionManagement;

// Whether a logout request ends with an answer worth waiting for.
bool logout_completes(const ConnectionBrokerClient& client);

// Logs out of the current broker and disconnects from it; the client stays
// polled until the state is left.
template <class MostDerived>
class LoggingOutBase : public PreSessionBase<MostDerived, PreSessionState>
{
    using Base = PreSessionBase<MostDerived, PreSessionState>;

public:
    using my_context = typename Base::my_context;

    using Base::Base;

    ~LoggingOutBase()
    {
        if (m_client)
            this->run_loop().remove_updateable_obj(*m_client);
    }

    void logout_handler(ConnectionBrokerClient::BrokerResult result)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Handling logout response...");
        this->template take_answer<EvCancel>(result);
    }

protected:
    void log_out()
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Logging out..");
        m_client = this->machine().get_connection_broker_client();
        this->set_status("Logging out");
        if (!m_client)
            return;
        if (logout_completes(*m_client))
        {
            m_client->send_do_logout(this->bind_alive(&LoggingOutBase::logout_handler));
            this->run_loop().add_updateable_obj(*m_client);
            this->wait_on_status();
        }
        m_client->disconnect_from_broker();
    }

private:
    std::shared_ptr<ConnectionBrokerClient> m_client;
};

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
struct ClearingAuth : LoggingOutBase<ClearingAuth>
{
    using reactions = mpl::list<sc::transition<EvBack, ConnectingToBroker>>;

    explicit ClearingAuth(my_context ctx);
};

// Logs out, forgets the password and the address, and shows the saved
// connections.
struct ClearAuthAndSave : LoggingOutBase<ClearAuthAndSave>
{
    using reactions = mpl::list<sc::transition<EvBack, ConnectionManagement>>;

    explicit ClearAuthAndSave(my_context ctx);
};
