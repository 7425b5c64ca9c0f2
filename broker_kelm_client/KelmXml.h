#pragma once

#include <rapidxml/rapidxml.hpp>

#include <string>

// Element-only look-ups over a parsed Kelm reply. RapidXML's own searches
// also return text nodes and compare names of any node kind, so every search
// of the client goes through these. Names are compared exactly, byte for byte.
namespace kelm_xml {

using Node = rapidxml::xml_node<char>;

// The first child element of any name.
const Node* first_child_element(const Node& parent);
// The first child element with exactly this name.
const Node* first_child_element(const Node& parent, const char* name);
// The first element with this name among the siblings after `node`.
const Node* next_sibling_element(const Node& node, const char* name);

bool has_name(const Node& node, const char* name);
// The element's character content; empty when it has none.
std::string text_of(const Node& node);

} // namespace kelm_xml
