#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pre_session/controller/SigningInState.h"

struct GettingAuthMethod;
struct ShowDisclaimer;
struct SendingDisclaimer;
struct SendingSmartcardCert;
struct AuthSecurID;
struct AuthWindowsPassword;
struct WinLogin;
struct GettingSecurID;
struct DisconnectingFromBroker;
struct ConnectingToEndpoint;

// Process-wide: whether an OAuth sign-in shows the sign-in page. Written by
// the authentication hub, read by the credentials step.
extern bool g_oauth_with_login;

// The sign-in dialogue with a broker that answered the hello.
struct Authenticating : sc::state<Authenticating, SigningIn, GettingAuthMethod>
{
    using reactions = mpl::list<sc::transition<EvBack, DisconnectingFromBroker>>;

    explicit Authenticating(my_context ctx);

    // The user name given with the SecurID passcode. A sign-in that ends
    // without a password step names its user by it, as a password sign-in
    // names its user by the name it sent.
    std::string securid_user;

    // The user name and domain of a password the broker took while it still
    // wanted a further step (a disclaimer, say): they name the user once the
    // sign-in completes, and are forgotten with this state if it does not.
    struct PasswordUser
    {
        std::string user;
        std::string domain;
    };
    std::optional<PasswordUser> password_user;
};

// The hub: dispatches each authentication step the broker asks for.
struct GettingAuthMethod : AuthenticatingBase<GettingAuthMethod, Authenticating>
{
    using reactions = mpl::list<sc::transition<EvWindowsPassword, AuthWindowsPassword>,
                                sc::transition<EvAuthenticated, ConnectingToEndpoint>,
                                sc::transition<EvConfirmCert, SendingSmartcardCert>,
                                sc::transition<EvDisclaimer, ShowDisclaimer>, sc::transition<EvSecurID, AuthSecurID>>;

    explicit GettingAuthMethod(my_context ctx);
    void query();
    void dispatch(ConnectionBrokerClient::AuthResult auth);
    void authentication_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth);

private:
    void signed_in();
};

struct ShowDisclaimer : AuthenticatingBase<ShowDisclaimer, Authenticating>
{
    using reactions = mpl::list<sc::transition<EvDisclaimerReply, SendingDisclaimer>>;

    explicit ShowDisclaimer(my_context ctx);
};

struct SendingDisclaimer : AuthenticatingBase<SendingDisclaimer, Authenticating>
{
    using reactions = mpl::list<sc::transition<EvAuthenticated, GettingAuthMethod>,
                                sc::transition<EvNextAuth, GettingAuthMethod>>;

    explicit SendingDisclaimer(my_context ctx);
    void authentication_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth);
};

// Confirms the card's certificate to a broker that asks for it.
struct SendingSmartcardCert : AuthenticatingBase<SendingSmartcardCert, Authenticating>
{
    using reactions = mpl::list<sc::transition<EvAuthenticated, GettingAuthMethod>,
                                sc::transition<EvNextAuth, GettingAuthMethod>>;

    explicit SendingSmartcardCert(my_context ctx);
    void authentication_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth);
};

struct AuthSecurID : PreSessionBase<AuthSecurID, Authenticating, GettingSecurID>
{
    explicit AuthSecurID(my_context ctx);
};

struct AuthWindowsPassword : AuthenticatingBase<AuthWindowsPassword, Authenticating, WinLogin>
{
    explicit AuthWindowsPassword(my_context ctx);
    std::vector<std::string> get_domains() const { return m_domains; }

private:
    std::vector<std::string> m_domains;
};
