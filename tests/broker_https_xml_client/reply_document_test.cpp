#include "broker_https_xml_client/reply_document.h"
#include "broker_https_xml_client/xml_depth.h"
#include "tests/fixtures/broker/desktop_resource_xml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {


std::vector<char> list_reply(int desktops)
{
    std::string xml = "<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"><get-resource-list-resp>";
    for (int i = 0; i < desktops; ++i)
        xml += desktop_resource_xml(i);
    xml += "</get-resource-list-resp></vorix-broker>";
    return std::vector<char>(xml.c_str(), xml.c_str() + xml.size() + 1);
}

rapidxml::xml_node<char>* last_resource(rapidxml::xml_document<char>& document)
{
    return document.first_node("vorix-broker")->first_node("get-resource-list-resp")->last_node("resource");
}

TEST(ReplyDocument, LongListTakesAHandfulOfRegionsAndHoldsEveryNode)
{
    std::vector<char> body = list_reply(10000);
    ReplyDocument document;
    document.parse_reply(body.data());

    rapidxml::xml_node<char>* last = last_resource(document);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->first_node("resource-name")->value(), "Desktop 9999");
    EXPECT_TRUE(document.arena().holds(last));
    EXPECT_TRUE(document.arena().holds(last->first_node("resource-type")->first_attribute("session-type")));
    EXPECT_LE(document.arena().regions(), 8u);
}

TEST(ReplyDocument, ShortReplyTakesNoRegion)
{
    std::vector<char> body = list_reply(3);
    ReplyDocument document;
    document.parse_reply(body.data());
    EXPECT_STREQ(last_resource(document)->first_node("resource-name")->value(), "Desktop 2");
    EXPECT_EQ(document.arena().regions(), 0u);
}

TEST(ReplyDocument, NodesAddedAfterTheParseComeFromTheHeapAndGoBack)
{
    std::vector<char> body = list_reply(2000);
    ReplyDocument document;
    document.parse_reply(body.data());
    const size_t regions = document.arena().regions();
    // Past the document's own and the arena's last block: the next nodes need
    // a block of their own.
    std::vector<rapidxml::xml_node<char>*> added;
    for (int i = 0; i < 2000; ++i)
        added.push_back(document.allocate_node(rapidxml::node_element, "added"));
    EXPECT_EQ(document.arena().regions(), regions);
    EXPECT_FALSE(document.arena().holds(added.back()));
    // The sanitizer's leak check sees the heap blocks go with the document.
}

// A desktop of few bytes, as a broker's largest reply lists them.
std::vector<char> short_list_reply(int desktops)
{
    std::string xml = "<?xml version=\"1.0\"?><vorix-broker version=\"2.1\"><get-resource-list-resp><result/>";
    for (int i = 0; i < desktops; ++i)
        xml += "<resource><resource-name>Desktop " + std::to_string(i) + "</resource-name><resource-id>" +
               std::to_string(i) + "</resource-id><resource-type/><resource-state/><protocols><protocol/></protocols>"
               "</resource>";
    xml += "<after-list>end</after-list></get-resource-list-resp></vorix-broker>";
    return std::vector<char>(xml.c_str(), xml.c_str() + xml.size() + 1);
}

size_t resources_in(rapidxml::xml_node<char> const& response)
{
    size_t count = 0;
    for (auto const* node = response.first_node("resource"); node; node = node->next_sibling("resource"))
        ++count;
    return count;
}

// A reply past the bound builds the nodes of the bound's desktops and no
// more: its arena hands out what the bound's own reply takes, and the
// document counts the rest.
TEST(ReplyDocument, DesktopsPastTheBoundCostNoNodes)
{
    const int past = 3 * int(kMaxRepeatedElements);
    std::vector<char> at_bound_body = short_list_reply(int(kMaxRepeatedElements));
    std::vector<char> past_body = short_list_reply(past);
    ReplyDocument at_bound;
    at_bound.parse_reply(at_bound_body.data());
    ReplyDocument long_list;
    long_list.parse_reply(past_body.data());

    EXPECT_EQ(long_list.arena().handed_out(), at_bound.arena().handed_out());
    auto const& response = *long_list.first_node("vorix-broker")->first_node("get-resource-list-resp");
    EXPECT_EQ(resources_in(response), kMaxRepeatedElements);
    EXPECT_EQ(long_list.left_out(response, "resource"), size_t(past) - kMaxRepeatedElements);
    EXPECT_EQ(long_list.left_out(response, "result"), 0u);
    EXPECT_STREQ(response.last_node("resource")->first_node("resource-name")->value(),
                 ("Desktop " + std::to_string(kMaxRepeatedElements - 1)).c_str());
    // What follows the list is read as before.
    ASSERT_NE(response.first_node("after-list"), nullptr);
    EXPECT_STREQ(response.first_node("after-list")->value(), "end");
    EXPECT_EQ(at_bound.left_out(*at_bound.first_node("vorix-broker")->first_node("get-resource-list-resp"), "resource"),
              0u);
}

// The scan that bounds the repeats is also the depth guard: a reply nested
// past it is refused before the parser, which recurses once a level, sees it.
TEST(ReplyDocument, ReplyNestedPastTheGuardIsNotParsed)
{
    for (const size_t depth : {kMaxXmlDepth, kMaxXmlDepth + 1}) {
        std::string xml;
        for (size_t i = 0; i < depth; ++i)
            xml += "<a>";
        for (size_t i = 0; i < depth; ++i)
            xml += "</a>";
        std::vector<char> body(xml.c_str(), xml.c_str() + xml.size() + 1);
        ReplyDocument document;
        EXPECT_EQ(document.parse_reply(body.data()), depth <= kMaxXmlDepth) << depth;
        EXPECT_EQ(document.first_node() != nullptr, depth <= kMaxXmlDepth) << depth;
    }
}

TEST(ReplyDocument, MalformedReplyThrowsAndGivesBack)
{
    std::vector<char> body = list_reply(2000);
    body[body.size() / 2] = '\0';  // cut short inside a desktop
    EXPECT_THROW(parse_reply_document(body.data()), rapidxml::parse_error);
}

} // namespace
