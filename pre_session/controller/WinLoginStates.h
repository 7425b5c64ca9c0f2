#pragma once

#include <string>

#include "pre_session/controller/AuthenticatingStates.h"

struct GettingWinLoginCredentials;
struct SendingLogin;
struct PasswordUpdate;

struct WinLogin : AuthenticatingBase<WinLogin, AuthWindowsPassword, GettingWinLoginCredentials>
{
    explicit WinLogin(my_context ctx);
};

// Asks for user name, password and domain.
struct GettingWinLoginCredentials : AuthenticatingBase<GettingWinLoginCredentials, WinLogin>
{
    using reactions = mpl::list<sc::transition<EvSendLogin, SendingLogin>>;

    explicit GettingWinLoginCredentials(my_context ctx);
};

// Submits the credentials, as a password or as an OAuth code.
struct SendingLogin : AuthenticatingBase<SendingLogin, WinLogin>
{
    using reactions = mpl::list<sc::transition<EvAuthenticated, GettingAuthMethod>,
                                sc::transition<EvNextAuth, GettingAuthMethod>,
                                sc::transition<EvInvalidCredentials, GettingWinLoginCredentials>,
                                sc::transition<EvPasswordExpired, PasswordUpdate>>;

    explicit SendingLogin(my_context ctx);
    void authentication_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth);
};
