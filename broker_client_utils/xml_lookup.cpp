/*
 * Walks the children, siblings and attributes of parsed RapidXML nodes and returns the first
 * match, skipping nodes that are not elements. Found nodes are plain pointers into the caller's
 * document, valid only as long as it is; text and attribute values are copied out through
 * valid_utf8.
 */
#include "broker_client_utils/xml_lookup.h"

#include <cstring>

#include "broker_client_utils/text_utils.h"

namespace xml_lookup {

bool has_name(const Node& node, const char* name)
{
    const std::size_t length = std::strlen(name);
    // The sizes are compared first, so memcmp never reads past the shorter name and a mere prefix
    // does not match.
    return node.name_size() == length && std::memcmp(node.name(), name, length) == 0;
}

namespace {

bool is_element(const Node& node)
{
    return node.type() == rapidxml::node_element;
}

bool is_element_named(const Node& node, const char* name)
{
    return is_element(node) && has_name(node, name);
}

} // namespace

const Node* first_child_element(const Node& parent)
{
    for (const Node* child = parent.first_node(); child; child = child->next_sibling())
        if (is_element(*child))
            return child;
    return nullptr;
}

const Node* first_child_element(const Node& parent, const char* name)
{
    for (const Node* child = parent.first_node(); child; child = child->next_sibling())
        if (is_element_named(*child, name))
            return child;
    return nullptr;
}

const Node* last_child_element(const Node& parent, const char* name)
{
    if (parent.first_node() == nullptr)
        return nullptr; // RapidXML asserts on last_node() of a node without children
    // Walking backwards makes the first hit the last in document order.
    for (const Node* child = parent.last_node(); child; child = child->previous_sibling())
        if (is_element_named(*child, name))
            return child;
    return nullptr;
}

const Node* next_sibling_element(const Node& node, const char* name)
{
    // The search starts after the given node, so passing each result back in visits every later
    // element of that name once, until nullptr.
    for (const Node* sibling = node.next_sibling(); sibling; sibling = sibling->next_sibling())
        if (is_element_named(*sibling, name))
            return sibling;
    return nullptr;
}

// Broker text enters the client's own strings here; it must be UTF-8 from
// then on, whatever bytes the broker sent.
std::string text_of(const Node& node)
{
    return valid_utf8(node.value(), node.value_size());
}

std::optional<std::string> attribute_of(const Node& node, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const auto* attribute = node.first_attribute(); attribute; attribute = attribute->next_attribute())
        if (attribute->name_size() == length && std::memcmp(attribute->name(), name, length) == 0)
            return valid_utf8(attribute->value(), attribute->value_size());
    // A missing attribute stays distinct from one that is present but empty, which gives an empty
    // string.
    return std::nullopt;
}

} // namespace xml_lookup
