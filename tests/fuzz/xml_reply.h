#pragma once
// Parses a fuzzed reply body the way the transport does: depth checked
// first, parse errors caught. Empty when the transport would report an error.

#include <optional>
#include <string>

#include "broker_https_xml_client/IHttpsXmlClient.h"

namespace halv_fuzz {

std::optional<IHttpsXmlClient::PostResult> parse_like_the_transport(const std::string& body);

// The deepest element level of a parsed document (1 for one element),
// walked without recursion.
size_t deepest_element_level(const rapidxml::xml_node<char>& document);

}  // namespace halv_fuzz
