#pragma once

#include "pre_session/controller/WinLoginStates.h"

struct ChangingPassword;
struct SendingPasswordUpdate;

struct PasswordUpdate : AuthenticatingBase<PasswordUpdate, AuthWindowsPassword, ChangingPassword>
{
    explicit PasswordUpdate(my_context ctx);
};

// Asks for the old and the new password.
struct ChangingPassword : AuthenticatingBase<ChangingPassword, PasswordUpdate>
{
    using reactions = mpl::list<sc::transition<EvSendPasswordUpdate, SendingPasswordUpdate>,
                                sc::transition<EvCancel, WinLogin>, sc::transition<EvBack, WinLogin>>;

    explicit ChangingPassword(my_context ctx);
};

struct SendingPasswordUpdate : AuthenticatingBase<SendingPasswordUpdate, PasswordUpdate>
{
    using reactions = mpl::list<sc::transition<EvAuthenticated, GettingAuthMethod>,
                                sc::transition<EvNextAuth, GettingAuthMethod>,
                                sc::transition<EvPasswordNotAccepted, ChangingPassword>>;

    explicit SendingPasswordUpdate(my_context ctx);
    void authentication_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth);
};
