// The element-only look-ups both broker clients read their replies with.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broker_client_utils/xml_lookup.h"

namespace {

using xml_lookup::Node;

// Owns the text together with the tree parsed from it. RapidXML parses in place, so names and
// values in the nodes point into the buffer, which must stay alive and unmoved while a node is in
// use. The buffer is declared first and is therefore destroyed after the document.
struct Parsed {
    explicit Parsed(const std::string& xml) : buffer(xml.begin(), xml.end())
    {
        // The parser stops at a zero byte, which the copied characters do not include.
        buffer.push_back('\0');
        doc.parse<0>(buffer.data());
    }
    // Needs a document with a root element; for one without, first_node() gives null and this
    // would dereference it. Malformed text makes the constructor throw before that.
    const Node& root() const { return *doc.first_node(); }

    std::vector<char> buffer;
    rapidxml::xml_document<char> doc;
};

// What a look-up found, as a reader of the reply sees it: the element's
// "name=text", or "(none)".
std::string found(const Node* node)
{
    // No element name can begin with a parenthesis, so this text cannot be mistaken for a find. An
    // empty element gives "name=" instead.
    if (node == nullptr)
        return "(none)";
    return std::string(node->name(), node->name_size()) + "=" + xml_lookup::text_of(*node);
}

struct LookupRow {
    const char* name;
    std::string xml;
    // A std::function holds the plain function, the lambdas that capture a name and the one
    // written inside the table alike.
    std::function<const Node*(const Node& root)> lookup;
    std::string expected;
};

class Lookup : public ::testing::TestWithParam<LookupRow> {};

TEST_P(Lookup, FindsOnlyElementsWithTheExactName)
{
    // Kept in a local because the node that is found points into it until found() has copied the
    // text.
    Parsed parsed(GetParam().xml);
    EXPECT_EQ(found(GetParam().lookup(parsed.root())), GetParam().expected);
}

const Node* first_any(const Node& root) { return xml_lookup::first_child_element(root); }
std::function<const Node*(const Node&)> first_named(const char* name)
{
    // Only the pointer is captured, so the name has to outlive the row; the table passes string
    // literals.
    return [name](const Node& root) { return xml_lookup::first_child_element(root, name); };
}
std::function<const Node*(const Node&)> last_named(const char* name)
{
    return [name](const Node& root) { return xml_lookup::last_child_element(root, name); };
}
// The next sibling named `name` after the root's first child element.
std::function<const Node*(const Node&)> after_first(const char* name)
{
    return [name](const Node& root) {
        // The first child element is dereferenced unchecked, so the row's XML must have one.
        return xml_lookup::next_sibling_element(*xml_lookup::first_child_element(root), name);
    };
}

void PrintTo(const LookupRow& row, std::ostream* out)
{
    *out << std::string(row.name);
}

// Text between elements forms nodes of its own, which the look-ups have to step over: "leading
// text" comes before a in the first row, and "tail" follows the last a in "last_of_two". Names
// must match in case and in full, so Result and result-code are both passed over when result is
// asked for.
INSTANTIATE_TEST_SUITE_P(
    Replies, Lookup,
    ::testing::Values(
        LookupRow{"first_skips_text", "<r>leading text<a>1</a><b>2</b></r>", first_any, "a=1"},
        LookupRow{"first_of_childless", "<r/>", first_any, "(none)"},
        LookupRow{"first_of_text_only", "<r>just text</r>", first_any, "(none)"},
        LookupRow{"named_is_case_sensitive", "<r><Result>x</Result><result>ok</result></r>", first_named("result"),
                  "result=ok"},
        LookupRow{"named_needs_the_whole_name", "<r><result-code>7</result-code></r>", first_named("result"),
                  "(none)"},
        LookupRow{"named_first_of_two", "<r><a>1</a><a>2</a></r>", first_named("a"), "a=1"},
        LookupRow{"last_of_two", "<r><a>1</a><b/><a>2</a>tail</r>", last_named("a"), "a=2"},
        LookupRow{"last_of_childless", "<r/>", last_named("a"), "(none)"},
        LookupRow{"last_of_text_only", "<r>a</r>", last_named("a"), "(none)"},
        LookupRow{"next_sibling", "<r><result>error</result>text<error-code>42</error-code></r>",
                  after_first("error-code"), "error-code=42"},
        LookupRow{"next_sibling_never_looks_back", "<r><user-message>m</user-message><result>e</result></r>",
                  [](const Node& root) {
                      // The search starts at result, the second element. The only user-message
                      // stands before it, so nothing may be found.
                      return xml_lookup::next_sibling_element(*xml_lookup::first_child_element(root, "result"),
                                                              "user-message");
                  },
                  "(none)"},
        LookupRow{"empty_element_has_empty_text", "<r><user-message/></r>", first_named("user-message"),
                  "user-message="}));

struct AttributeRow {
    const char* name;
    std::string xml;
    const char* attribute;
    // Tells an attribute that is absent (nullopt) from one that is present but empty.
    std::optional<std::string> expected;
};

class Attribute : public ::testing::TestWithParam<AttributeRow> {};

TEST_P(Attribute, ExactNameGivesTheValue)
{
    Parsed parsed(GetParam().xml);
    EXPECT_EQ(xml_lookup::attribute_of(parsed.root(), GetParam().attribute), GetParam().expected);
}

void PrintTo(const AttributeRow& row, std::ostream* out)
{
    *out << std::string(row.name);
}

// In the last row FF can never occur in UTF-8 and C3 lacks its second byte, so each becomes a
// U+FFFD of its own. The longer name "versions" must not answer for "version".
INSTANTIATE_TEST_SUITE_P(
    Replies, Attribute,
    ::testing::Values(AttributeRow{"present", "<r version=\"2.1\"/>", "version", std::string("2.1")},
                      AttributeRow{"empty", "<r version=\"\"/>", "version", std::string()},
                      AttributeRow{"absent", "<r/>", "version", std::nullopt},
                      AttributeRow{"prefix_only", "<r versions=\"3\"/>", "version", std::nullopt},
                      AttributeRow{"second_of_two", "<r a=\"1\" version=\"4.0\"/>", "version", std::string("4.0")},
                      AttributeRow{"not_utf8", "<r name=\"a\xFF\xC3\"/>", "name",
                                   std::string("a\xEF\xBF\xBD\xEF\xBF\xBD")}));

// A broker's bytes that are not UTF-8 never reach the client's own strings.
TEST(Text, IllFormedBytesBecomeReplacementCharacters)
{
    // E9 opens a three-byte sequence, but a space follows, so that one byte is replaced and the
    // space is kept. The complete pair C3 A9 passes unchanged.
    Parsed parsed("<r><desktop-name>Win\xE9 \xC3\xA9</desktop-name></r>");
    EXPECT_EQ(xml_lookup::text_of(*xml_lookup::first_child_element(parsed.root(), "desktop-name")),
              "Win\xEF\xBF\xBD \xC3\xA9");
}

} // namespace
