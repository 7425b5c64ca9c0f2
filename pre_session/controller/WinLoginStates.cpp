#include "pre_session/controller/PreSessionStates.h"

WinLogin::WinLogin(my_context ctx) : AuthenticatingBase(ctx)
{
}

GettingWinLoginCredentials::GettingWinLoginCredentials(my_context ctx) : AuthenticatingBase(ctx)
{
}

SendingLogin::SendingLogin(my_context ctx) : AuthenticatingBase(ctx)
{
}

void SendingLogin::authentication_handler(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::AuthResult)
{
    run_loop().stop();
}
