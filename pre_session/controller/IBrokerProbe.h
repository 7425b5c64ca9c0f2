#pragma once

#include <functional>
#include <optional>
#include <string>

#include "broker_client_utils/SecurityModes.h"
#include "broker_client_utils/X509CertInfo.h"

#include "broker_client_tools/ConnectionBrokerClient.h"

#include "broker_client_tools/BrokerType.h"
#include "broker_client_tools/iUpdate.h"

// Finds out what kind of broker answers at an address. Makes progress only
// inside update(); the completion runs there, once, with the kind found or
// with BROKER_PROBE_FAILED / BROKER_UNKNOWN when none was.
class IBrokerProbe : public iUpdate
{
public:
    using BROKER_TYPE = BrokerTypeValues::BROKER_TYPE;
    using Completion = std::function<void(BROKER_TYPE)>;

    // A broker's certificate as the sign-in's own connection judges it, for
    // the user to decide about before the card's certificate goes there.
    struct BrokerCertificate
    {
        bool can_continue = false;  // a warning the user may take; false: refused
        std::string reason;
        Security::X509CertInfo cert;
        std::string host;
    };

    ~IBrokerProbe() override {}

    virtual void get_broker_type(const Completion& completion) = 0;
    // Presents this client certificate, signing through the handler, on
    // every connection of the probe to a broker OpenSSL verifies, or whose
    // certificate has the SHA-256 fingerprint `taken_by_user` (the user took
    // it at the warning; empty: none); called before get_broker_type. A
    // probe that cannot does nothing.
    virtual void present_client_certificate(x509_st* certificate,
                                            const ConnectionBrokerClient::RsaSigningHandler& handler,
                                            const std::string& taken_by_user)
    {
        (void)certificate;
        (void)handler;
        (void)taken_by_user;
    }
    // The sign-in's security mode; called before get_broker_type. In the
    // warning mode, a probe that kept the certificate back from a broker
    // that insists on one connects once more as the sign-in does, so that
    // the user can decide about the broker's certificate first.
    virtual void judge_withheld_in(Security::Modes mode) { (void)mode; }
    // After a failed probe: the name of the TLS alert with which the broker
    // refused the client certificate, or asked for one it was not shown;
    // empty when the probe failed for another reason.
    virtual std::string certificate_alert() const { return {}; }
    // With the alert: the card's certificate was kept back because the
    // broker's own certificate is not trusted.
    virtual bool certificate_withheld() const { return false; }
    // With it, in the warning mode: the broker's certificate as the sign-in
    // judged it; none when that connection showed no certificate to decide
    // about.
    virtual std::optional<BrokerCertificate> broker_certificate_to_decide() const { return std::nullopt; }
    // Closes the probe's connections; called before the probe is released.
    virtual void disconnect_from_broker() = 0;
};
