#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pre_session/controller/IBrokerProbe.h"
#include "pre_session/controller/SigningInState.h"

class PreSessionHost;

// What a sign-in hands the probe, and what the probe tells it, about the
// client certificate.
struct ProbeCertificate
{
    // A card that is ready has its certificate presented to a broker whose
    // own certificate OpenSSL verifies, or is the one taken by the user.
    const SmartcardSignIn* card = nullptr;
    Security::Modes mode = Security::MODE_UNSET;  // the sign-in's
    std::string taken_by_user;                     // SHA-256 fingerprint; empty: none
    // The TLS alert with which the broker refused the client certificate
    // (or asked for one it was not shown); empty otherwise.
    std::string alert;
    // The card was kept back from a broker that insists on it; in the
    // warning mode, the broker's certificate for the user to decide about.
    bool withheld = false;
    std::optional<IBrokerProbe::BrokerCertificate> to_decide;
};

// Asks what answers at url (the status page showing meanwhile, its cancel
// ending the wait) and returns the host's client of the kind found; null
// when none is found or that kind is switched off.
std::shared_ptr<ConnectionBrokerClient> probe_for_client(PreSessionHost& host, std::string& url,
                                                         BrokerTypeValues::BROKER_TYPE type,
                                                         ProbeCertificate* certificate = nullptr);

struct ConnectingToBroker;
struct ResolvingHardhostName;
struct GettingUrl;
struct UnlockingSmartcard;

// Finds out what answers at the address and makes the matching broker client.
struct ProbeUrl : PreSessionBase<ProbeUrl, SigningIn>
{
    using reactions = mpl::list<sc::transition<EvBrokerDetected, ConnectingToBroker>,
                                sc::transition<EvHardhostDetected, ResolvingHardhostName>,
                                sc::transition<EvBack, GettingUrl>,
                                sc::transition<EvOpenSmartcard, UnlockingSmartcard>>;

    explicit ProbeUrl(my_context ctx);

private:
    bool ended_by_user();
    bool broker_certificate_taken(const IBrokerProbe::BrokerCertificate& certificate);
    void show_address_too_long();
    void show_invalid_address();
    void show_no_endpoint_error(int type_code_before);
    void show_certificate_refused(const std::string& alert, bool card_presented, bool withheld);
    void show_card_could_not_sign();
    void show_error(const std::string& text);
};
