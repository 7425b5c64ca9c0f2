/*
 * Turns a parsed XML document into masked, indented text and writes it to the broker log line by
 * line. log_xml_doc() first drops documents of the unlogged path and calls nobody listens to, then
 * print_masked_xml() walks the tree through print_node() and print_element(), which call each
 * other. Secrets are replaced by element or attribute name while the text is built, before
 * escaping, so the later cutting and splitting only handle masked text. Depth and size limits
 * bound the recursion and the output.
 */
#include "broker_https_xml_client/xml_log.h"

#include <algorithm>
#include <cstring>

#include "broker_client_utils/broker_log.h"

namespace {

using Node = rapidxml::xml_node<char>;

// Names are compared exactly, case included, and the same lists serve elements and attributes. A
// name added to either list is masked in both places.
const char* const kFullyHidden[] = {"password", "old-password", "new-password", "oauth-code"};
const char* const kPartlyHidden[] = {"connect-tag", "gateway-ticket"};

// Indentation stops growing here: each level would otherwise cost one more
// tab on every line below it, quadratic in the depth.
const int kMaxIndent = 16;
// Levels below this are summed up by one line instead of being printed.
const int kMaxPrintedDepth = 64;
// No single document writes more than this to the log.
const size_t kMaxPrintedBytes = 64 * 1024;

void indent_line(std::string& out, int depth)
{
    out.append(static_cast<size_t>(std::min(depth, kMaxIndent)), '\t');
}

// Built from pointer and size, because rapidxml strings need not be zero-terminated.
std::string node_name(Node const& node)
{
    return std::string(node.name(), node.name_size());
}

template <size_t N>
bool is_one_of(std::string const& name, const char* const (&names)[N])
{
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

bool is_secret(std::string const& name)
{
    return is_one_of(name, kFullyHidden) || is_one_of(name, kPartlyHidden);
}

std::string masked(std::string const& name, std::string const& value)
{
    return is_one_of(name, kFullyHidden) ? std::string("*****") : mask_partially(value);
}

void append_escaped(std::string& out, const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += text[i]; break;
        }
    }
}

void append_escaped(std::string& out, std::string const& text)
{
    append_escaped(out, text.data(), text.size());
}

// All text below an element, in document order.
std::string text_of(Node const& node, int depth = 0)
{
    if (depth > kMaxPrintedDepth)
        return std::string();
    if (node.type() == rapidxml::node_data || node.type() == rapidxml::node_cdata)
        return std::string(node.value(), node.value_size());
    std::string text;
    if (node.first_node() == nullptr)
        return std::string(node.value(), node.value_size());
    // Once there are children, only they are read: rapidxml's parser by default also copies the
    // first data node's text into the element's value, so adding that would count it twice.
    for (Node const* child = node.first_node(); child; child = child->next_sibling())
        text += text_of(*child, depth + 1);
    return text;
}

void print_node(std::string& out, Node const& node, int indent);

void print_attributes(std::string& out, Node const& node)
{
    for (auto const* attr = node.first_attribute(); attr; attr = attr->next_attribute()) {
        std::string name(attr->name(), attr->name_size());
        std::string value(attr->value(), attr->value_size());
        out += " " + name + "=\"";
        // Masking comes before escaping, so the characters shown and the length refer to the real
        // value, not to its entities.
        append_escaped(out, is_secret(name) ? masked(name, value) : value);
        out += "\"";
    }
}

void print_element(std::string& out, Node const& node, int indent)
{
    const std::string name = node_name(node);
    indent_line(out, indent);
    out += "<" + name;
    print_attributes(out, node);
    Node const* child = node.first_node();
    // An element with neither children nor value is written as an empty tag even when its name is
    // secret, as there is no text to mask.
    if (child == nullptr && node.value_size() == 0) {
        out += "/>\n";
        return;
    }
    out += ">";
    // This test precedes the other branches so that a secret's text is masked whole, even when it
    // is split over several data, CDATA or nested nodes; the nested tags themselves are not
    // printed.
    if (is_secret(name)) {
        append_escaped(out, masked(name, text_of(node)));
    } else if (child == nullptr) {
        append_escaped(out, node.value(), node.value_size());
    } else if (child->next_sibling() == nullptr && child->type() == rapidxml::node_data) {
        append_escaped(out, child->value(), child->value_size());
    } else {
        out += "\n";
        // Stops adding children once the output is over the limit. The end tags of the open
        // elements are still appended, so print_masked_xml() does the final cut.
        for (; child && out.size() <= kMaxPrintedBytes; child = child->next_sibling())
            print_node(out, *child, indent + 1);
        indent_line(out, indent);
    }
    out += "</" + name + ">\n";
}

void print_node(std::string& out, Node const& node, int indent)
{
    // `indent` also serves as the depth. The document node passes it on unchanged, so root
    // elements are at 0 and a node at 65 is replaced by the note, which also ends the recursion
    // there.
    if (indent > kMaxPrintedDepth) {
        indent_line(out, indent);
        out += "... (nested too deeply to print)\n";
        return;
    }
    switch (node.type()) {
    case rapidxml::node_document:
        for (Node const* child = node.first_node(); child && out.size() <= kMaxPrintedBytes;
             child = child->next_sibling())
            print_node(out, *child, indent);
        break;
    case rapidxml::node_element:
        print_element(out, node, indent);
        break;
    case rapidxml::node_data:
        indent_line(out, indent);
        append_escaped(out, node.value(), node.value_size());
        out += "\n";
        break;
    case rapidxml::node_cdata:
        indent_line(out, indent);
        out += "<![CDATA[";
        // Escaped even inside CDATA, so a "]]>" in the value comes out as "]]&gt;" and cannot look
        // like the end of the section.
        append_escaped(out, node.value(), node.value_size());
        out += "]]>\n";
        break;
    default:
        break;  // declarations, comments and processing instructions carry nothing to log
    }
}

}  // namespace

const char* const kKelmXmlPath = "/broker/xml";

bool is_logged_xml_path(std::string const& path)
{
    // An exact comparison: callers must pass the path in the same form as the constant.
    return path != kKelmXmlPath;
}

std::string mask_partially(std::string const& value)
{
    // Half the size, rounded down, caps what is shown: 20 characters show 4, 6 show 3, and a
    // single one shows none, giving "***** (length 1)".
    const size_t shown = std::min<size_t>(4, value.size() / 2);
    return value.substr(0, shown) + "***** (length " + std::to_string(value.size()) + ")";
}

std::string print_masked_xml(Node const& doc)
{
    std::string out;
    print_node(out, doc, 0);
    if (out.size() > kMaxPrintedBytes) {
        // Whole lines only, so that no masked value or character is cut in two.
        const size_t last_line_end = out.rfind('\n', kMaxPrintedBytes);
        // When the first line alone passes the limit there is no line end to cut at, so everything
        // is dropped and only the note below remains.
        out.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
        out += "... (cut: the document is longer than " + std::to_string(kMaxPrintedBytes) + " bytes)\n";
    }
    return out;
}

void log_xml_doc(Node const& doc, int type, std::string const& path)
{
    if (!is_logged_xml_path(path))
        return;
    if (get_broker_log_function() == nullptr)
        return;  // nobody listens: spare the printing of large replies
    std::string text = print_masked_xml(doc);
    std::string expanded;
    expanded.reserve(text.size());
    for (char c : text) {
        if (c == '\t')
            expanded += "  ";
        else
            expanded += c;
    }
    // The heading is written before the lines of the document; an unknown type logs an error
    // instead and none of the document.
    if (type == MSG_SENDING) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "Sending XML: -------------------------");
    } else if (type == MSG_RECEIVED) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "Received XML: ------------------------");
    } else {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_OK, "ERROR - Unknown XML message type!");
        return;
    }
    size_t pos = 0;
    while (pos < expanded.size()) {
        // Values may hold line breaks of their own, so both CR and LF end a log line. For "a\r\nb"
        // the empty piece between the two is skipped, leaving "a" and "b".
        size_t end = expanded.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = expanded.size();
        if (end > pos)
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, "XML: %s",
                               expanded.substr(pos, end - pos).c_str());
        pos = end + 1;
    }
}
