#pragma once

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "broker_client_utils/xml_lookup.h"

#include <optional>
#include <string>

// The checks every Kelm reply goes through before its own handler reads it.
namespace kelm_reply {

// Either the response element, or the failure to report (never both).
struct ResponseCheck {
    const xml_lookup::Node* response = nullptr;
    std::optional<BrokerResult> error;
};

// The first child of the document's first element, whatever it is (a
// top-level result included: check_for_error_result reads that).
ResponseCheck check_envelope(const IHttpsXmlClient::PostResult& result);

// A failure to report when `node` is a top-level "result" element; nothing
// for any other element.
std::optional<BrokerResult> check_for_error_result(const xml_lookup::Node& node);

// The texts a broker puts beside an error result, looked up among the
// siblings after `node`.
std::string retrieve_error_code(const xml_lookup::Node& node);
// "Error-Code: <code>. " and, when there is an error message, "Message: <text>. ".
std::string retrieve_error_message(const xml_lookup::Node& node);
// The user message; `fallback` only when the element is absent (an empty one gives "").
std::string retrieve_user_message(const xml_lookup::Node& node, const std::string& fallback);

// A broker error that carries a message for the user is an ordinary refusal
// (severity 3, the error text as detail); without one it is reported by its
// error text alone (severity 5).
BrokerResult broker_error(const std::string& user_message, const std::string& error_message,
                          const std::string& title);

} // namespace kelm_reply
