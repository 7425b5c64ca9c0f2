/*
 * Copies a fuzzed body into a buffer of its own, checks its depth before parsing it, and hands
 * buffer and document back together; a separate walk measures a parsed tree.
 */
#include "tests/fuzz/xml_reply.h"

#include <algorithm>
#include <cstring>

#include "broker_https_xml_client/reply_document.h"
#include "broker_https_xml_client/xml_depth.h"

namespace halv_fuzz {

std::optional<IHttpsXmlClient::PostResult> parse_like_the_transport(const std::string& body)
{
    IHttpsXmlClient::PostResult result;
    // RapidXML nodes point into the text they were parsed from, so the buffer has to live as long
    // as the document.
    result.reply_buffer = std::shared_ptr<char[]>(new char[body.size() + 1]);
    std::memcpy(result.reply_buffer.get(), body.data(), body.size());
    result.reply_buffer[body.size()] = '\0';
    if (!xml_depth_within(result.reply_buffer.get()))
        return std::nullopt;
    try {
        result.document = parse_reply_document(result.reply_buffer.get());
    } catch (rapidxml::parse_error const&) {
        return std::nullopt;
    }
    return result;
}

size_t deepest_element_level(const rapidxml::xml_node<char>& document)
{
    using Node = rapidxml::xml_node<char>;
    size_t deepest = 0;
    size_t level = 0;
    const Node* node = document.first_node();
    while (node != nullptr) {
        if (node->type() == rapidxml::node_element)
            deepest = std::max(deepest, level + 1);
        if (node->first_node() != nullptr) {
            node = node->first_node();
            ++level;
            continue;
        }
        // Climbs until a node has a sibling left. With b inside a and c after a, b counts 2, the
        // climb to a brings level back to 0, and c counts 1.
        while (node != nullptr && node->next_sibling() == nullptr) {
            node = node->parent();
            if (node == &document || node == nullptr)
                return deepest;
            --level;
        }
        if (node != nullptr)
            node = node->next_sibling();
    }
    return deepest;
}

}  // namespace halv_fuzz
