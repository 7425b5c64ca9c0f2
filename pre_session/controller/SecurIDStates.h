/*
 * These states form the SecurID branch of the sign-in, with HandlingSecurIDResp as its hub. Page
 * states list one transition, on the event that carries the user's input, to the state that sends
 * it. Sending states take their handling of the broker's answer from SecurIDRequestBase, and the
 * hub then leads to another page or out of the branch.
 */
#pragma once

#include "pre_session/controller/AuthenticatingStates.h"

/* The reaction lists name states that are defined further down, so these must be declared first. */
struct SendingSecurID;
struct HandlingSecurIDResp;
struct GettingNewPin;
struct SendingPin;
struct WaitingForNextToken;
struct GettingNextToken;
struct SendingToken;

struct GettingSecurID : AuthSecurIDBase<GettingSecurID, AuthSecurID>
{
    using reactions = mpl::list<sc::transition<EvSendSecurID, SendingSecurID>>;

    explicit GettingSecurID(my_context ctx);
};

/* No reaction list of its own: its ways out are those of its base and of the states around it. */
struct SendingSecurID : SecurIDRequestBase<SendingSecurID>
{
    explicit SendingSecurID(my_context ctx);
};

/* An event posted by handle_auth_result needs a transition here or in an outer state, so a new
   answer type means a change in both places. */
struct HandlingSecurIDResp : AuthSecurIDBase<HandlingSecurIDResp, AuthSecurID>
{
    using reactions = mpl::list<sc::transition<EvAuthenticated, GettingAuthMethod>,
                                sc::transition<EvWindowsPassword, AuthWindowsPassword>,
                                sc::transition<EvGetNextToken, GettingNextToken>,
                                sc::transition<EvGetSecurID, GettingSecurID>, sc::transition<EvGetNewPin, GettingNewPin>,
                                sc::transition<EvWaitForNextToken, WaitingForNextToken>,
                                sc::transition<EvNextAuth, GettingAuthMethod>>;

    explicit HandlingSecurIDResp(my_context ctx);
    void handle_auth_result(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::AuthResult auth);
};

struct GettingNewPin : AuthSecurIDBase<GettingNewPin, AuthSecurID>
{
    using reactions = mpl::list<sc::transition<EvSendPin, SendingPin>>;

    explicit GettingNewPin(my_context ctx);
};

struct SendingPin : SecurIDRequestBase<SendingPin>
{
    explicit SendingPin(my_context ctx);
};

struct WaitingForNextToken : SecurIDRequestBase<WaitingForNextToken>
{
    explicit WaitingForNextToken(my_context ctx);
};

struct GettingNextToken : AuthSecurIDBase<GettingNextToken, AuthSecurID>
{
    using reactions = mpl::list<sc::transition<EvSendToken, SendingToken>>;

    explicit GettingNextToken(my_context ctx);
};

struct SendingToken : SecurIDRequestBase<SendingToken>
{
    explicit SendingToken(my_context ctx);
};
