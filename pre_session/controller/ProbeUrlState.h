#pragma once

#include <memory>
#include <string>

#include "pre_session/controller/PreSessionStateBase.h"

class PreSessionHost;

// Asks what answers at url (the status page showing meanwhile, its cancel
// ending the wait) and returns the host's client of the kind found; null
// when none is found or that kind is switched off.
// A card that is ready has its certificate presented by the probe.
// `certificate_alert`, when given, receives the TLS alert with which the
// broker refused the client certificate (or asked for one); empty otherwise.
std::shared_ptr<ConnectionBrokerClient> probe_for_client(PreSessionHost& host, std::string& url,
                                                         BrokerTypeValues::BROKER_TYPE type,
                                                         const SmartcardSignIn* card = nullptr,
                                                         std::string* certificate_alert = nullptr);

struct ConnectingToBroker;
struct ResolvingHardhostName;
struct GettingUrl;
struct UnlockingSmartcard;

// Finds out what answers at the address and makes the matching broker client.
struct ProbeUrl : PreSessionBase<ProbeUrl, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvBrokerDetected, ConnectingToBroker>,
                                sc::transition<EvHardhostDetected, ResolvingHardhostName>,
                                sc::transition<EvBack, GettingUrl>,
                                sc::transition<EvOpenSmartcard, UnlockingSmartcard>>;

    explicit ProbeUrl(my_context ctx);

private:
    bool ended_by_user();
    void show_address_too_long();
    void show_invalid_address();
    void show_no_endpoint_error(int type_code_before);
    void show_certificate_refused(const std::string& alert, bool card_presented);
    void show_card_could_not_sign();
    void show_error(const std::string& text);
};
