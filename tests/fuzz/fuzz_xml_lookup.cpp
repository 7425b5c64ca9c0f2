// Reply parsing as the transport does it (depth scan, then the parser) and the
// shared element look-ups every broker client reads replies with. Also checks
// that the depth scan never lets through what the parser nests deeper.

#include <stdexcept>

#include "broker_client_utils/xml_lookup.h"
#include "broker_https_xml_client/xml_depth.h"
#include "tests/fuzz/broker_seeds.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/fuzz/xml_reply.h"

namespace {

using Node = rapidxml::xml_node<char>;

void walk(const Node& element, int budget)
{
    if (budget == 0)
        return;
    const std::string text = xml_lookup::text_of(element);
    (void)xml_lookup::attribute_of(element, "version");
    (void)xml_lookup::attribute_of(element, "id");
    (void)xml_lookup::first_child_element(element, "result");
    (void)xml_lookup::last_child_element(element, "result");
    for (const Node* child = xml_lookup::first_child_element(element); child;
         child = xml_lookup::next_sibling_element(*child, std::string(child->name(), child->name_size()).c_str()))
        walk(*child, budget - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto reply = halv_fuzz::parse_like_the_transport(halv_fuzz::as_text(data, size));
    if (!reply)
        return 0;
    if (halv_fuzz::deepest_element_level(*reply->document) > kMaxXmlDepth)
        throw std::logic_error("the depth scan let a deeper document through");
    if (const Node* root = xml_lookup::first_child_element(*reply->document))
        walk(*root, 16);
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    std::vector<std::string> all = vorix_replies();
    for (const std::string& reply : kelm_replies())
        all.push_back(reply);
    all.push_back("<!DOCTYPE r [<!ELEMENT r ANY>]><r a='&gt;' b=\"/>\"><![CDATA[<x>]]><!-- <y> --><?pi <z>?></r>");
    return all;
}
