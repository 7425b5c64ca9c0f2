/*
 * Defines the messages that move the sign-in chart from state to state. Deriving from sc::event of
 * itself gives each struct its own type identity, and the chart picks the reaction by that type,
 * so the empty structs say all they have to by being posted. The others own their data, the card's
 * PIN through a shared buffer, so it outlives the poster's locals while the event waits in the
 * queue. Nothing is checked here: the constructors store what they are given, and judging it is
 * left to the receiver.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/statechart/event.hpp>

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_client_utils/X509CertInfo.h"
#include "session_base/secret/SecretString.h"

// The events of the sign-in chart. Data an event carries is copied in when it
// is posted and read by the state it leads to.

namespace sc = boost::statechart;

struct EvQuit : sc::event<EvQuit> {};
struct EvCancel : sc::event<EvCancel> {};
struct EvBack : sc::event<EvBack> {};
struct EvNext : sc::event<EvNext> {};
struct EvNewConnection : sc::event<EvNewConnection> {};
struct EvBrokerDetected : sc::event<EvBrokerDetected> {};
struct EvHardhostDetected : sc::event<EvHardhostDetected> {};

struct EvCertFailed : sc::event<EvCertFailed>
{
    // In reason(reason) the outer name is the member and the inner one the parameter, as in the
    // events below. Dropping a parameter but leaving its initializer would still compile, and the
    // member would then be initialized from itself.
    EvCertFailed(bool can_continue, const std::string& reason, const Security::X509CertInfo& cert,
                 const std::string& host)
        : can_continue(can_continue), reason(reason), cert(cert), host(host)
    {
    }
    bool can_continue;
    std::string reason;
    Security::X509CertInfo cert;
    std::string host;
};

struct EvConnected : sc::event<EvConnected>
{
    explicit EvConnected(const ConnectionBrokerClient::AuthResult& auth) : auth(auth) {}
    ConnectionBrokerClient::AuthResult auth;
};

struct EvAuthenticated : sc::event<EvAuthenticated> {};

// Carries the same data as EvConnected but is unrelated to it by type, so a reaction to one does
// not catch the other and the chart can treat a further authentication step differently from the
// first.
struct EvNextAuth : sc::event<EvNextAuth>
{
    explicit EvNextAuth(const ConnectionBrokerClient::AuthResult& auth) : auth(auth) {}
    ConnectionBrokerClient::AuthResult auth;
};

struct EvWindowsPassword : sc::event<EvWindowsPassword>
{
    explicit EvWindowsPassword(const std::vector<std::string>& domains) : domains(domains) {}
    std::vector<std::string> domains;
};

struct EvSecurID : sc::event<EvSecurID>
{
    explicit EvSecurID(const std::vector<std::string>& strings) : strings(strings) {}
    std::vector<std::string> strings;
};

struct EvConfirmCert : sc::event<EvConfirmCert> {};

struct EvDisclaimer : sc::event<EvDisclaimer>
{
    explicit EvDisclaimer(const std::string& text) : text(text) {}
    std::string text;
};

// One event serves both answers. A reaction must read accepted, because the arrival of the event
// alone does not mean consent.
struct EvDisclaimerReply : sc::event<EvDisclaimerReply>
{
    explicit EvDisclaimerReply(bool accepted) : accepted(accepted) {}
    bool accepted;
};

struct EvSendSecurID : sc::event<EvSendSecurID>
{
    EvSendSecurID(const std::string& user, const std::string& passcode) : user(user), passcode(passcode) {}
    std::string user;
    std::string passcode;
};

// Holds the call's result and the authentication state side by side, so a reaction can weigh both
// without going back to the client.
struct EvSecurIDResp : sc::event<EvSecurIDResp>
{
    EvSecurIDResp(const ConnectionBrokerClient::BrokerResult& result, const ConnectionBrokerClient::AuthResult& auth)
        : result(result), auth(auth)
    {
    }
    ConnectionBrokerClient::BrokerResult result;
    ConnectionBrokerClient::AuthResult auth;
};

struct EvGetSecurID : sc::event<EvGetSecurID> {};
struct EvGetNewPin : sc::event<EvGetNewPin> {};
struct EvGetNextToken : sc::event<EvGetNextToken> {};
struct EvWaitForNextToken : sc::event<EvWaitForNextToken> {};

// The two entries are not compared here: "1234" and "1243" travel just as typed, so a receiver
// cannot presume that they match.
struct EvSendPin : sc::event<EvSendPin>
{
    EvSendPin(const std::string& pin1, const std::string& pin2) : pin1(pin1), pin2(pin2) {}
    std::string pin1;
    std::string pin2;
};

struct EvSendToken : sc::event<EvSendToken>
{
    explicit EvSendToken(const std::string& token) : token(token) {}
    std::string token;
};

// All three arguments are strings, so the compiler does not notice a swap. The order is user,
// password, domain, with the domain last.
struct EvSendLogin : sc::event<EvSendLogin>
{
    EvSendLogin(const std::string& user, const std::string& password, const std::string& domain)
        : user(user), password(password), domain(domain)
    {
    }
    std::string user;
    std::string password;
    std::string domain;
};

struct EvInvalidCredentials : sc::event<EvInvalidCredentials> {};
struct EvPasswordExpired : sc::event<EvPasswordExpired> {};

// The old password comes first, then the new one twice. As with EvSendPin, a difference between
// the two new entries is carried along, not rejected.
struct EvSendPasswordUpdate : sc::event<EvSendPasswordUpdate>
{
    EvSendPasswordUpdate(const std::string& old_password, const std::string& new_password1,
                         const std::string& new_password2)
        : old_password(old_password), new_password1(new_password1), new_password2(new_password2)
    {
    }
    std::string old_password;
    std::string new_password1;
    std::string new_password2;
};

struct EvPasswordNotAccepted : sc::event<EvPasswordNotAccepted> {};
struct EvVmListReceived : sc::event<EvVmListReceived> {};
struct EvVmChosen : sc::event<EvVmChosen> {};
struct EvVMSaved : sc::event<EvVMSaved> {};
struct EvRestart : sc::event<EvRestart> {};
struct EvSessionEstablished : sc::event<EvSessionEstablished> {};

// Carries the card's PIN to the state that checks it. The chart copies
// events it queues: the copies share the one buffer, which is wiped when the
// last of them goes (or when the card has checked it).
struct EvAccessSmartcard : sc::event<EvAccessSmartcard>
{
    // make_shared gives a buffer even for an empty PIN, so pin is not null in an event built here.
    // Reactions receive the event as const, but that does not extend to what the pointer refers
    // to, so the PIN can still be wiped through it.
    explicit EvAccessSmartcard(SecretString pin) : pin(std::make_shared<SecretString>(std::move(pin))) {}
    std::shared_ptr<SecretString> pin;
};

struct EvError : sc::event<EvError> {};
struct EvOpenSmartcard : sc::event<EvOpenSmartcard> {};
struct EvSpecifyCert : sc::event<EvSpecifyCert> {};
struct EvCertSelected : sc::event<EvCertSelected> {};
struct EvSmartcardUnlocked : sc::event<EvSmartcardUnlocked> {};
struct EvCardLocked : sc::event<EvCardLocked> {};
struct EvLastChance : sc::event<EvLastChance> {};
struct EvInvalidPin : sc::event<EvInvalidPin> {};
// The card is open and its certificate chosen before any broker was found:
// the address is probed again, now presenting the certificate.
struct EvSmartcardReady : sc::event<EvSmartcardReady> {};
