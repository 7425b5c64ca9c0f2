#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <map>
#include <string>

// Reading of the resource-list and allocation replies.
namespace vorix_resources {

struct ListOutcome {
    BrokerResult broker;
    DesktopListResult list;
};

// Fills `desktop_map` resource by resource (a later resource with the same id
// replaces an earlier one); on a failure the resources read before it stay.
// `document` is the reply's, which counts the resources it left out.
ListOutcome read_resource_list(const ReplyDocument& document, const xml_lookup::Node& response,
                               std::map<std::string, DesktopInfo>& desktop_map);

struct AllocationOutcome {
    BrokerResult broker;
    DesktopConnectionResult connection;
};

// Alternate targets and the gateway ticket are read only from protocol 2.1 on.
AllocationOutcome read_allocation(const xml_lookup::Node& response, const std::string& protocol_version);

// "abcd… (40 characters)": enough to tell two values apart in a log, never
// enough to use one.
std::string masked_for_log(const std::string& secret);

} // namespace vorix_resources
