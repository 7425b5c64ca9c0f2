#pragma once
// Parses a fuzzed reply body the way the transport does: depth checked
// first, parse errors caught. Empty when the transport would report an error.

#include <optional>
#include <string>

#include "broker_https_xml_client/IHttpsXmlClient.h"

namespace halv_fuzz {

std::optional<IHttpsXmlClient::PostResult> parse_like_the_transport(const std::string& body);

}  // namespace halv_fuzz
