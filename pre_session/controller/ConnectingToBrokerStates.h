/*
 * Lays out the stretch between a broker address and authentication as nested states whose
 * reactions lists say where an event leads. ConnectingToUrl is the hub: the hello follows it, a
 * failed certificate goes through CertFailure, and the card states come back to it once a
 * certificate is chosen. An event that an inner state does not list passes to ConnectingToBroker,
 * where EvBack leaves the whole group for ClearingUrl.
 */
#pragma once

#include <string>
#include <vector>

#include "pre_session/controller/SigningInState.h"
#include "pre_session/controller/platform_name.h"

// A transition needs only the name of its target, so states that refer to one another are declared
// first.
struct ConnectingToUrl;
struct SendingHello;
struct CertFailure;
struct ProbingForValidIssuers;
struct SelectingSmartcardCert;
struct UnlockingSmartcard;
struct ClearingUrl;
struct Authenticating;
struct ProbeUrl;


// The verified connection to the broker, the certificate decision and the
// hello.
struct ConnectingToBroker : PreSessionBase<ConnectingToBroker, SigningIn, ConnectingToUrl>
{
    using reactions = mpl::list<sc::transition<EvBack, ClearingUrl>>;

    explicit ConnectingToBroker(my_context ctx);
};

struct ConnectingToUrl : ConnectingToBrokerBase<ConnectingToUrl, ConnectingToBroker>
{
    using reactions = mpl::list<sc::transition<EvNext, SendingHello>, sc::transition<EvCertFailed, CertFailure>,
                                sc::transition<EvSpecifyCert, SelectingSmartcardCert>,
                                sc::transition<EvOpenSmartcard, UnlockingSmartcard>,
                                sc::transition<EvSmartcardReady, ProbeUrl>>;

    explicit ConnectingToUrl(my_context ctx);
    void connect_to_broker(ConnectionBrokerClient& client, const std::string& url);
    void connect_to_broker_handler(ConnectionBrokerClient::BrokerResult result,
                                   ConnectionBrokerClient::CertResult cert);
    void tell_certificate_not_remembered(const std::string& store_path);
};

struct SendingHello : ConnectingToBrokerBase<SendingHello, ConnectingToBroker>
{
    using reactions = mpl::list<sc::transition<EvConnected, Authenticating>>;

    explicit SendingHello(my_context ctx);
    void hello_handler(ConnectionBrokerClient::BrokerResult result, ConnectionBrokerClient::HelloResult hello,
                       ConnectionBrokerClient::AuthResult auth);
};

// Has no reaction of its own to EvBack: a refused certificate is left to ConnectingToBroker.
struct CertFailure : ConnectingToBrokerBase<CertFailure, ConnectingToBroker>
{
    using reactions = mpl::list<sc::transition<EvNext, SendingHello>>;

    explicit CertFailure(my_context ctx);
};

// Client-certificate path, once the card is open: which of its certificates
// the broker accepts, and which one signs in.
struct ProbingForValidIssuers : ConnectingToBrokerBase<ProbingForValidIssuers, ConnectingToBroker>
{
    using reactions = mpl::list<sc::transition<EvNext, ConnectingToUrl>,
                                sc::transition<EvSpecifyCert, SelectingSmartcardCert>>;

    explicit ProbingForValidIssuers(my_context ctx);

    // Stays empty when the server address cannot be parsed.
    std::string host;
    std::string port;
    // The authorities the broker named, filled only after the background read has succeeded. Empty
    // also when the broker was not asked.
    std::vector<std::string> issuer_names;
};

struct SelectingSmartcardCert : ConnectingToBrokerBase<SelectingSmartcardCert, ConnectingToBroker>
{
    using reactions = mpl::list<sc::transition<EvCertSelected, ConnectingToUrl>>;

    explicit SelectingSmartcardCert(my_context ctx);
};
