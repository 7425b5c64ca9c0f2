#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker_client_tools/BrokerType.h"
#include "pre_session/controller/RunLoopSleeper.h"

class ConnectionBrokerClient;
class IBrokerProbe;
class IHostNameResolver;
class SmartcardToken;
struct SmartcardCard;

// What the sign-in controller reaches outside itself, gathered so that tests
// can hand in scripted doubles. CreatePreSessionController fills it with the
// real probe, the broker client factory and the system resolver.
struct PreSessionDependencies
{
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;

    // Pause between two polling passes.
    RunLoopSleeper sleep;
    // Where each pause is measured from; unset: the steady clock.
    RunLoopClock clock;
    // A probe for the address; BROKER_UNKNOWN asks it to try every broker kind.
    std::function<std::shared_ptr<IBrokerProbe>(const std::string& url, BROKER_TYPE type)> make_probe;
    // A new client of the kind, or null.
    std::function<std::shared_ptr<ConnectionBrokerClient>(BROKER_TYPE type)> make_client;
    // A name resolver for a directly addressed host.
    std::function<std::shared_ptr<IHostNameResolver>()> make_resolver;
    // Readies, once, what every first connection needs (the TLS settings,
    // the time-zone table), while the address page waits for the user;
    // unset: nothing to ready.
    std::function<void()> prepare_connections;

    // Opens the smart card through a PKCS#11 module (empty: p11-kit's proxy);
    // null with one of the "SMARTCARD_*" keys in the error. With more than
    // one card present it opens the one whose key is card_key; when none
    // is, the error is "SMARTCARD_CHOOSE" and cards lists them. Blocks on
    // the card: called on a thread of its own.
    std::function<std::shared_ptr<SmartcardToken>(const std::string& module, const std::string& card_key,
                                                  std::string& error, std::vector<SmartcardCard>& cards)>
        open_smartcard;
    // The names of the authorities whose client certificates the broker at
    // host and port accepts, from its certificate request (the DER of each
    // name); empty when it names none or cannot be asked. Blocks: called on
    // a thread of its own.
    std::function<std::vector<std::string>(const std::string& host, const std::string& port)> find_issuers;
    // Starts watching the card: on_removed runs once, on a thread of the
    // watcher, when the card leaves. Releasing the handle stops the watch
    // before it returns.
    std::function<std::shared_ptr<void>(std::shared_ptr<SmartcardToken> token, std::function<void()> on_removed)>
        watch_smartcard;
};
