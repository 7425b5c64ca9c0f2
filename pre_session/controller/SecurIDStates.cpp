#include "pre_session/controller/PreSessionStates.h"

GettingSecurID::GettingSecurID(my_context ctx) : AuthSecurIDBase(ctx)
{
}

SendingSecurID::SendingSecurID(my_context ctx) : AuthSecurIDBase(ctx)
{
}

void SendingSecurID::authentication_handler(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::AuthResult)
{
    run_loop().stop();
}

HandlingSecurIDResp::HandlingSecurIDResp(my_context ctx) : AuthSecurIDBase(ctx)
{
}

GettingNewPin::GettingNewPin(my_context ctx) : AuthSecurIDBase(ctx)
{
}

SendingPin::SendingPin(my_context ctx) : AuthSecurIDBase(ctx)
{
}

void SendingPin::authentication_handler(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::AuthResult)
{
    run_loop().stop();
}

WaitingForNextToken::WaitingForNextToken(my_context ctx) : AuthSecurIDBase(ctx)
{
}

void WaitingForNextToken::authentication_handler(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::AuthResult)
{
    run_loop().stop();
}

GettingNextToken::GettingNextToken(my_context ctx) : AuthSecurIDBase(ctx)
{
}

SendingToken::SendingToken(my_context ctx) : AuthSecurIDBase(ctx)
{
}

void SendingToken::authentication_handler(ConnectionBrokerClient::BrokerResult, ConnectionBrokerClient::AuthResult)
{
    run_loop().stop();
}
