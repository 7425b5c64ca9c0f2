/*
 * Undoes parts of a sign-in: each state does its clearing in its constructor and then posts
 * EvBack. They differ in how much goes, from the password or the chosen connection to the broker
 * client itself.
 */
#include "pre_session/controller/PreSessionStates.h"

// The direct-host client holds no broker session: its logout never answers,
// so waiting for it would never end. Its logout counts as done at once.
bool logout_completes(const ConnectionBrokerClient& client)
{
    return client.broker_type() != BROKER_TYPE_CODE_HARDHOST;
}

ClearingUrl::ClearingUrl(my_context ctx) : PreSessionBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Clearing URL..");
    PreSessionMachine& m = machine();
    m.setServerUrl(std::string());
    m.setConnectionName(std::string());
    m.setConnectionType(BrokerTypeValues::BROKER_UNKNOWN);
    post(EvBack());
}

// ---------------------------------------------------------------------------

DisconnectingFromBroker::DisconnectingFromBroker(my_context ctx) : PreSessionBase(ctx)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Entered DisconnectingFromBroker state");
    std::shared_ptr<ConnectionBrokerClient> client = machine().get_connection_broker_client();
    set_status("Disconnecting");
    if (client)
    {
        if (logout_completes(*client))
        {
            client->send_do_logout(bind_alive(&DisconnectingFromBroker::logout_handler));
            // The client has to be in the run loop during the wait, so that it is polled and its
            // answer can arrive. It is taken out again before the client is released, or the loop
            // would keep a reference to it.
            run_loop().add_updateable_obj(*client);
            wait_on_status();
            run_loop().remove_updateable_obj(*client);
        }
        // Comes after the logout, which still needs the connection.
        client->disconnect_from_broker();
    }
    machine().reset_connection_broker_client();
    post(EvBack());
}

void DisconnectingFromBroker::logout_handler(ConnectionBrokerClient::BrokerResult)
{
    client_log(HALV_EVENT_CAT_BROKER, kLogDebug, HALV_OK, "Handling logout response...");
    // Ends the wait whatever the result, so a failed logout does not hold up the disconnect.
    run_loop().stop();
}

// ---------------------------------------------------------------------------

ClearingAuth::ClearingAuth(my_context ctx) : LoggingOutBase(ctx)
{
    log_out();
    machine().setPassword(std::string());
    post(EvBack());
}

// ---------------------------------------------------------------------------

ClearAuthAndSave::ClearAuthAndSave(my_context ctx) : LoggingOutBase(ctx)
{
    log_out();
    PreSessionMachine& m = machine();
    m.setPassword(std::string());
    // Unlike ClearingAuth, this also forgets which connection was used.
    m.setServerUrl(std::string());
    m.setConnectionName(std::string());
    m.setConnectionType(BrokerTypeValues::BROKER_UNKNOWN);
    post(EvBack());
}

