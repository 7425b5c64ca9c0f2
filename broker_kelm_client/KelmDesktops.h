#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <map>
#include <string>

// How the Kelm client reads the replies about desktops: the tunnel and
// desktop-list chain, the desktop connection and the reset.
namespace kelm_desktops {

struct ListOutcome {
    BrokerResult broker;
    DesktopListResult list;
};

// The tunnel reply either lets the chain go on to get-desktops, or ends it.
struct TunnelOutcome {
    bool proceed = false;
    ListOutcome report; // when not proceeding
};
TunnelOutcome tunnel_outcome(const xml_lookup::Node& response);

// Reads the desktops of a get-desktops reply into `desktops` (keyed by id; a
// later desktop with the same id replaces the earlier one) and reports the
// whole map on success. `document` is the reply's, which counts the desktops
// it left out.
ListOutcome desktop_list_outcome(const ReplyDocument& document, const xml_lookup::Node& response,
                                 std::map<std::string, DesktopInfo>& desktops);

struct ConnectOutcome {
    BrokerResult broker;
    DesktopConnectionResult connection;
};
ConnectOutcome connection_outcome(const xml_lookup::Node& response);

// A refused reset is an error: with the user message, or else the error text.
BrokerResult reset_outcome(const xml_lookup::Node& response);

// What of a connect tag may reach the log: at most its first 4 characters
// (only when it is longer than that) and its length.
std::string mask_token(const std::string& token);

} // namespace kelm_desktops
