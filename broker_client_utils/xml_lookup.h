#pragma once

#include <rapidxml/rapidxml.hpp>

#include <optional>
#include <string>

// Element-only look-ups over a parsed broker reply. RapidXML's own
// first_node() with no name also returns text nodes, and its sibling walks mix
// node kinds, so every search of the broker clients goes through these. Names
// are compared exactly, byte for byte.
namespace xml_lookup {

using Node = rapidxml::xml_node<char>;

// The first child element of any name.
const Node* first_child_element(const Node& parent);
// The first child element with exactly this name.
const Node* first_child_element(const Node& parent, const char* name);
// The last child element with this name (where the last one wins).
const Node* last_child_element(const Node& parent, const char* name);
// The first element with this name among the siblings after `node`.
const Node* next_sibling_element(const Node& node, const char* name);

bool has_name(const Node& node, const char* name);
// The element's character content; empty when it has none. Bytes that are
// not UTF-8 come back as U+FFFD, here and in attribute values.
std::string text_of(const Node& node);
std::optional<std::string> attribute_of(const Node& node, const char* name);

} // namespace xml_lookup
