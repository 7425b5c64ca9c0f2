#include "pre_session/controller/PreSessionStates.h"

PasswordUpdate::PasswordUpdate(my_context ctx) : AuthenticatingBase(ctx)
{
}

ChangingPassword::ChangingPassword(my_context ctx) : AuthenticatingBase(ctx)
{
}

SendingPasswordUpdate::SendingPasswordUpdate(my_context ctx) : AuthenticatingBase(ctx)
{
}

void SendingPasswordUpdate::authentication_handler(ConnectionBrokerClient::BrokerResult,
                                                   ConnectionBrokerClient::AuthResult)
{
    run_loop().stop();
}
