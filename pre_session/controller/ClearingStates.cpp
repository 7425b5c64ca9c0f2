#include "pre_session/controller/PreSessionStates.h"

namespace {

// The direct-host client holds no broker session: its logout never answers,
// so waiting for it would never end. Its logout counts as done at once.
bool logout_completes(const ConnectionBrokerClient& client)
{
    return client.broker_type() != BROKER_TYPE_CODE_HARDHOST;
}

}  // namespace

ClearingUrl::ClearingUrl(my_context ctx) : PreSessionBase(ctx)
{
    presession_log(2, 0, "Clearing URL..");
    PreSessionMachine& m = machine();
    m.setServerUrl(std::string());
    m.setConnectionName(std::string());
    m.setConnectionType(BrokerTypeValues::BROKER_UNKNOWN);
    post(EvBack());
}

// ---------------------------------------------------------------------------

DisconnectingFromBroker::DisconnectingFromBroker(my_context ctx) : PreSessionBase(ctx)
{
    presession_log(2, 0, "Entered DisconnectingFromBroker state");
    std::shared_ptr<ConnectionBrokerClient> client = machine().get_connection_broker_client();
    set_status("Disconnecting");
    if (client)
    {
        if (logout_completes(*client))
        {
            client->send_do_logout(bind_alive(&DisconnectingFromBroker::logout_handler));
            run_loop().add_updateable_obj(*client);
            wait_on_status();
            run_loop().remove_updateable_obj(*client);
        }
        client->disconnect_from_broker();
    }
    machine().reset_connection_broker_client();
    post(EvBack());
}

void DisconnectingFromBroker::logout_handler(ConnectionBrokerClient::BrokerResult)
{
    presession_log(3, 0, "Handling logout response...");
    run_loop().stop();
}

// ---------------------------------------------------------------------------

ClearingAuth::ClearingAuth(my_context ctx) : PreSessionBase(ctx)
{
    presession_log(2, 0, "Logging out..");
    m_client = machine().get_connection_broker_client();
    set_status("Logging out");
    if (m_client)
    {
        if (logout_completes(*m_client))
        {
            m_client->send_do_logout(bind_alive(&ClearingAuth::logout_handler));
            run_loop().add_updateable_obj(*m_client);
            wait_on_status();
        }
        m_client->disconnect_from_broker();
    }
    machine().setPassword(std::string());
    post(EvBack());
}

ClearingAuth::~ClearingAuth()
{
    if (m_client)
        run_loop().remove_updateable_obj(*m_client);
}

void ClearingAuth::logout_handler(ConnectionBrokerClient::BrokerResult result)
{
    presession_log(3, 0, "Handling logout response...");
    run_loop().stop();
    if (result.is_error)
    {
        display_error(result);
        post(EvCancel());
    }
}

// ---------------------------------------------------------------------------

ClearAuthAndSave::ClearAuthAndSave(my_context ctx) : PreSessionBase(ctx)
{
    presession_log(2, 0, "Logging out..");
    m_client = machine().get_connection_broker_client();
    set_status("Logging out");
    if (m_client)
    {
        if (logout_completes(*m_client))
        {
            m_client->send_do_logout(bind_alive(&ClearAuthAndSave::logout_handler));
            run_loop().add_updateable_obj(*m_client);
            wait_on_status();
        }
        m_client->disconnect_from_broker();
    }
    PreSessionMachine& m = machine();
    m.setPassword(std::string());
    m.setServerUrl(std::string());
    m.setConnectionName(std::string());
    m.setConnectionType(BrokerTypeValues::BROKER_UNKNOWN);
    post(EvBack());
}

ClearAuthAndSave::~ClearAuthAndSave()
{
    if (m_client)
        run_loop().remove_updateable_obj(*m_client);
}

void ClearAuthAndSave::logout_handler(ConnectionBrokerClient::BrokerResult result)
{
    presession_log(3, 0, "Handling logout response...");
    run_loop().stop();
    if (result.is_error)
    {
        display_error(result);
        post(EvCancel());
    }
}
