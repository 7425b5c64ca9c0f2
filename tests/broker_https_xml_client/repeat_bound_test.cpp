#include "broker_https_xml_client/repeat_bound.h"
#include "broker_https_xml_client/reply_document.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Node = rapidxml::xml_node<char>;

// The elements of a document as nested names, with each element's value and
// attributes: "r(a{k=1}'x' b)".
std::string shape(Node const& parent)
{
    std::string out;
    for (Node const* child = parent.first_node(); child; child = child->next_sibling()) {
        if (child->type() != rapidxml::node_element)
            continue;
        if (!out.empty())
            out += ' ';
        out += child->name();
        for (auto const* attribute = child->first_attribute(); attribute; attribute = attribute->next_attribute())
            out += std::string("{") + attribute->name() + "=" + attribute->value() + "}";
        if (child->value_size() > 0)
            out += std::string("'") + child->value() + "'";
        if (child->first_node())
            out += "(" + shape(*child) + ")";
    }
    return out;
}

// "parent:name:count" for each entry, the parent named as the parser names it.
std::string left_out_text(std::vector<LeftOutElements> const& left_out)
{
    std::string out;
    for (LeftOutElements const& entry : left_out) {
        if (!out.empty())
            out += ' ';
        out += (entry.parent_name ? std::string(entry.parent_name) : std::string("/")) + ":" + entry.name + ":" +
               std::to_string(entry.count);
    }
    return out;
}

struct BoundCase
{
    const char* xml;
    size_t bound;
    const char* document;  // what the parser builds once the repeats are left out
    const char* left_out;
};

void PrintTo(BoundCase const& c, std::ostream* out)
{
    *out << c.xml << " (bound " << c.bound << ")";
}

class RepeatBound : public ::testing::TestWithParam<BoundCase>
{
};

TEST_P(RepeatBound, ParserBuildsOnlyTheFirstOfEachNameAndTheRestAreCounted)
{
    const BoundCase& c = GetParam();
    std::vector<char> text(c.xml, c.xml + std::string(c.xml).size() + 1);
    const std::vector<LeftOutElements> left_out = leave_out_repeats(text.data(), c.bound).left_out;
    rapidxml::xml_document<char> document;
    document.parse<kReplyParseFlags>(text.data());
    EXPECT_EQ(shape(document), c.document);
    // Read after the parse: the parent's name, terminated where it stands.
    EXPECT_EQ(left_out_text(left_out), c.left_out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatBound,
    ::testing::Values(
        BoundCase{"<r><a/><a/><a/></r>", 2, "r(a a)", "r:a:1"},
        BoundCase{"<r><a/><a/></r>", 2, "r(a a)", ""},
        // Counted by name within the parent, however the names take turns.
        BoundCase{"<r><a/><b/><a/><b/><a/><b>t</b></r>", 2, "r(a b a b)", "r:a:1 r:b:1"},
        BoundCase{"<r><a/><ab/><a/><ab/></r>", 1, "r(a ab)", "r:a:1 r:ab:1"},
        // What a left-out element holds is neither built nor counted.
        BoundCase{"<r><a><c/><c/><c/></a><a><c/><c/><c/></a></r>", 1, "r(a(c))", "a:c:2 r:a:1"},
        // Each parent counts its own children.
        BoundCase{"<r><p><a/><a/></p><q><a/><a/></q></r>", 1, "r(p(a) q(a))", "p:a:1 q:a:1"},
        BoundCase{"<a/><a/><a/>", 1, "a", "/:a:2"},
        // The kept elements keep their attributes and text; text between the
        // elements stays the parent's.
        BoundCase{"<r>t<a k=\"1\">x</a> <a k='2'>y<b/></a>\n<a k=\"3\">z</a>u</r>", 2, "r't'(a{k=1}'x' a{k=2}'y'(b))",
                  "r:a:1"},
        BoundCase{"<?xml version=\"1.0\"?><!-- a --><r><![CDATA[<a/>]]><a/><!-- <a/> --><a>&lt;</a></r>", 1, "r(a)",
                  "r:a:1"}));

// A malformed reply meets the parser's own error, at the same place, whether
// or not the fault lies in an element past the bound.
TEST(RepeatBound, MalformedReplyMeetsTheParsersOwnError)
{
    for (const char* xml : {"<r><a/><a/><a x=1/></r>", "<r><a/><a/><a><b></a></r>", "<r><a/><a/><a/>",
                            "<r><a/><a/><a>&#xFFFFFFFF;</a></r>"}) {
        std::string original_error;
        size_t original_offset = 0;
        std::vector<char> original(xml, xml + std::string(xml).size() + 1);
        try {
            rapidxml::xml_document<char>().parse<kReplyParseFlags>(original.data());
        } catch (rapidxml::parse_error const& e) {
            original_error = e.what();
            original_offset = size_t(e.where<char>() - original.data());
        }
        ASSERT_FALSE(original_error.empty()) << xml;

        std::vector<char> text(xml, xml + std::string(xml).size() + 1);
        leave_out_repeats(text.data(), 1);
        try {
            rapidxml::xml_document<char>().parse<kReplyParseFlags>(text.data());
            ADD_FAILURE() << "parsed: " << xml;
        } catch (rapidxml::parse_error const& e) {
            EXPECT_EQ(e.what(), original_error) << xml;
            EXPECT_EQ(size_t(e.where<char>() - text.data()), original_offset) << xml;
        }
    }
}

// A parent with more names among its children than it counts in place.
TEST(RepeatBound, ParentWithManyNamesStillCountsEach)
{
    std::string xml = "<r>";
    for (int round = 0; round < 3; ++round)
        for (int name = 0; name < 40; ++name)
            xml += "<n" + std::to_string(name) + "/>";
    xml += "</r>";
    std::vector<char> text(xml.c_str(), xml.c_str() + xml.size() + 1);
    const std::vector<LeftOutElements> left_out = leave_out_repeats(text.data(), 2).left_out;
    rapidxml::xml_document<char> document;
    document.parse<kReplyParseFlags>(text.data());
    size_t built = 0;
    for (Node const* child = document.first_node("r")->first_node(); child; child = child->next_sibling())
        ++built;
    EXPECT_EQ(built, 80u);
    ASSERT_EQ(left_out.size(), 40u);
    for (LeftOutElements const& entry : left_out)
        EXPECT_EQ(entry.count, 1u) << entry.name;
}

} // namespace
