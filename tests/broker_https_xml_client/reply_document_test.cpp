#include "broker_https_xml_client/reply_document.h"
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

TEST(ReplyDocument, MalformedReplyThrowsAndGivesBack)
{
    std::vector<char> body = list_reply(2000);
    body[body.size() / 2] = '\0';  // cut short inside a desktop
    EXPECT_THROW(parse_reply_document(body.data()), rapidxml::parse_error);
}

} // namespace
