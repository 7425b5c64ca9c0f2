/*
 * Walks a parsed RapidXML tree one level at a time, stepping over text, comments and other nodes
 * that are not elements. The named searches share one name test, and null means no match, which
 * also ends a caller's loop. The returned pointers refer into the parsed tree and hold only as
 * long as it does.
 */
#include "broker_kelm_client/KelmXml.h"

#include <cstring>

namespace kelm_xml {

bool has_name(const Node& node, const char* name)
{
    // RapidXML can leave names without a terminating null, so the stored size bounds the
    // comparison.
    const std::size_t length = std::strlen(name);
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

const Node* next_sibling_element(const Node& node, const char* name)
{
    for (const Node* sibling = node.next_sibling(); sibling; sibling = sibling->next_sibling())
        if (is_element_named(*sibling, name))
            return sibling;
    return nullptr;
}

std::string text_of(const Node& node)
{
    return std::string(node.value(), node.value_size());
}

} // namespace kelm_xml
