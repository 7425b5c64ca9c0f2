#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <optional>
#include <string>

// The checks every connection-manager reply passes before a handler reads it.
namespace vorix_reply {

struct ResponseCheck {
    const xml_lookup::Node* response = nullptr;   // set when the reply is usable
    std::optional<BrokerResult> error;            // set when it is not
    std::optional<std::string> accepted_version;  // the reply's version, when accepted
};

// Envelope checks, in order: post failure, no root, no version, unsupported
// version (an error reply then takes the locale's severity), no response
// node, error reply.
ResponseCheck check_response(const IHttpsXmlClient::PostResult& result, const std::string& locale);

// Nothing when `node` is no "error-resp"; otherwise the error it reports.
std::optional<BrokerResult> check_for_error_resp(const xml_lookup::Node& node, bool by_locale,
                                                 const std::string& locale);

Severity severity_by_locale(const std::string& locale);
Severity severity_of_error_id(const std::string& result_id);

} // namespace vorix_reply
