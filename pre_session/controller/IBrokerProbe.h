#pragma once

#include <functional>
#include <string>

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

    ~IBrokerProbe() override {}

    virtual void get_broker_type(const Completion& completion) = 0;
    // Presents this client certificate, signing through the handler, on
    // every connection of the probe; called before get_broker_type. A probe
    // that cannot does nothing.
    virtual void present_client_certificate(x509_st* certificate,
                                            const ConnectionBrokerClient::RsaSigningHandler& handler)
    {
        (void)certificate;
        (void)handler;
    }
    // After a failed probe: the name of the TLS alert with which the broker
    // refused the client certificate, or asked for one it was not shown;
    // empty when the probe failed for another reason.
    virtual std::string certificate_alert() const { return {}; }
    // With the alert: the card's certificate was kept back because the
    // broker's own certificate is not trusted.
    virtual bool certificate_withheld() const { return false; }
    // Closes the probe's connections; called before the probe is released.
    virtual void disconnect_from_broker() = 0;
};
