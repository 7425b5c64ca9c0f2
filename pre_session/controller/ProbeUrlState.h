#pragma once

#include "pre_session/controller/PreSessionStateBase.h"

struct ConnectingToBroker;
struct ResolvingHardhostName;
struct GettingUrl;

// Finds out what answers at the address and makes the matching broker client.
struct ProbeUrl : PreSessionBase<ProbeUrl, PreSessionState>
{
    using reactions = mpl::list<sc::transition<EvBrokerDetected, ConnectingToBroker>,
                                sc::transition<EvHardhostDetected, ResolvingHardhostName>,
                                sc::transition<EvBack, GettingUrl>>;

    explicit ProbeUrl(my_context ctx);

private:
    void show_address_too_long();
    void show_no_endpoint_error(int type_code_before);
    void show_error(const std::string& text);
};
