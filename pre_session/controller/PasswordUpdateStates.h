/*
 * Declares the states for changing a Windows password inside AuthWindowsPassword. PasswordUpdate
 * starts in ChangingPassword, which hands over to SendingPasswordUpdate; a password that is not
 * accepted leads back, while success or a further authentication step leads to GettingAuthMethod.
 */
#pragma once

#include "pre_session/controller/WinLoginStates.h"

struct ChangingPassword;
struct SendingPasswordUpdate;

class PasswordChangeInteraction;

// Holds the password-change page for its inner states.
struct PasswordUpdate : AuthenticatingBase<PasswordUpdate, AuthWindowsPassword, ChangingPassword>
{
    explicit PasswordUpdate(my_context ctx);
    PasswordChangeInteraction* get_password_change() const { return m_page; }

private:
    // Shared by the inner states through get_password_change and possibly null, so a user of it
    // has to check first.
    PasswordChangeInteraction* m_page = nullptr;
};

// Asks for the old and the new password.
struct ChangingPassword : AuthenticatingBase<ChangingPassword, PasswordUpdate>
{
    using reactions = mpl::list<sc::transition<EvSendPasswordUpdate, SendingPasswordUpdate>,
                                sc::transition<EvCancel, WinLogin>, sc::transition<EvBack, WinLogin>>;

    explicit ChangingPassword(my_context ctx);
};

// Must be entered through EvSendPasswordUpdate, since that event carries the passwords to send.
struct SendingPasswordUpdate : AuthenticatingBase<SendingPasswordUpdate, PasswordUpdate>
{
    using reactions = mpl::list<sc::transition<EvAuthenticated, GettingAuthMethod>,
                                sc::transition<EvNextAuth, GettingAuthMethod>,
                                sc::transition<EvPasswordNotAccepted, ChangingPassword>>;

    explicit SendingPasswordUpdate(my_context ctx);
    void send_password_update_handler(ConnectionBrokerClient::BrokerResult result,
                                      ConnectionBrokerClient::AuthResult auth);

private:
    // Stored as the machine's password once the broker took it.
    std::string m_new_password;
};
