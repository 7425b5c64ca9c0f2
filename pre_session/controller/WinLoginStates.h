#pragma once

#include <string>

#include "pre_session/controller/AuthenticatingStates.h"

struct GettingWinLoginCredentials;
struct SendingLogin;
struct PasswordUpdate;

class DomainLoginInteraction;

// Holds the sign-in page for its inner states.
struct WinLogin : AuthenticatingBase<WinLogin, AuthWindowsPassword, GettingWinLoginCredentials>
{
    explicit WinLogin(my_context ctx);
    DomainLoginInteraction* get_login() const { return m_login; }

private:
    DomainLoginInteraction* m_login = nullptr;
};

// Asks for user name, password and domain.
struct GettingWinLoginCredentials : AuthenticatingBase<GettingWinLoginCredentials, WinLogin>
{
    using reactions = mpl::list<sc::transition<EvSendLogin, SendingLogin>>;

    explicit GettingWinLoginCredentials(my_context ctx);

private:
    void fill_page(DomainLoginInteraction& page);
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

private:
    void fail(int severity, const std::string& message);
    // What was sent; stored in the machine once the broker accepted it.
    std::string m_user;
    std::string m_domain;
};
