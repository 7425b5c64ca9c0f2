#include "broker_https_xml_client/xml_depth.h"

#include <initializer_list>
#include <string>

#include <rapidxml/rapidxml.hpp>

// The scan walks the parser's grammar step by step, with the parser's own
// character tables, so that the two cannot disagree on where a name, a value
// or a section ends: a guard that reads a tag differently from the parser can
// be walked past (a quote inside an element name once hid 100,000 real levels
// from a looser scan). It keeps only a depth counter, never a stack.
//
// The parser writes into the text as it goes (terminators, expanded
// entities), but only behind the point it reads, so reading the text
// unchanged gives the same path.

namespace {

using Tables = rapidxml::internal::lookup_tables<0>;

bool is_blank(char c)
{
    return Tables::lookup_whitespace[static_cast<unsigned char>(c)] != 0;
}

bool in_element_name(char c)
{
    return Tables::lookup_node_name[static_cast<unsigned char>(c)] != 0;
}

bool in_attribute_name(char c)
{
    return Tables::lookup_attribute_name[static_cast<unsigned char>(c)] != 0;
}

unsigned char digit_value(char c)
{
    return Tables::lookup_digits[static_cast<unsigned char>(c)];
}

bool matches(const char* p, const char* word)
{
    for (; *word != '\0'; ++p, ++word)
        if (*p != *word)
            return false;
    return true;
}

// The plain depth scan's visitor: it hears nothing.
struct NoVisitor
{
    void opened(char const*, char const*, std::size_t, std::size_t) {}
    void closed(char const*, std::size_t) {}
};

template <class Visitor>
class Scanner
{
public:
    Scanner(const char* text, std::size_t limit, Visitor& visitor)
        : m_begin(text), m_p(text), m_limit(limit), m_visitor(visitor)
    {
    }

    XmlDepthScan run()
    {
        skip_byte_order_mark();
        while (document_node()) {
        }
        return m_result;
    }

private:
    // One node at the top of the document with everything inside it; false
    // once the document ends or the scan stops.
    bool document_node()
    {
        skip_blanks();
        if (*m_p == '\0')
            return false;
        if (*m_p != '<')
            return fail(m_p);
        ++m_p;
        return node_with_contents();
    }

    // The node after a '<', and when it is an element that opens, its
    // contents up to its end tag. Nested elements raise the depth instead
    // of recursing.
    bool node_with_contents()
    {
        const std::size_t floor = m_depth;
        if (!node())
            return false;
        while (m_depth > floor) {
            skip_blanks();
            if (m_p[0] == '<' && m_p[1] == '/') {
                if (!end_tag())
                    return false;
            } else if (m_p[0] == '<') {
                ++m_p;
                if (!node())
                    return false;
            } else if (m_p[0] == '\0') {
                return fail(m_p);
            } else if (!character_data()) {
                return false;
            }
        }
        return true;
    }

    // After '<': a declaration, processing instruction, comment, CDATA
    // section, document type, other "<!" markup, or an element.
    bool node()
    {
        if (*m_p == '?') {
            // Declarations and processing instructions both end at "?>".
            ++m_p;
            return skip_past("?>");
        }
        if (*m_p != '!')
            return element();
        if (m_p[1] == '-' && m_p[2] == '-') {
            m_p += 3;
            return skip_past("-->");
        }
        if (m_p[1] == '[' && matches(m_p + 2, "CDATA[")) {
            m_p += 8;
            return skip_past("]]>");
        }
        if (m_p[1] == 'D' && matches(m_p + 2, "OCTYPE") && is_blank(m_p[8])) {
            m_p += 9;
            return document_type();
        }
        ++m_p;
        while (*m_p != '>') {
            if (*m_p == '\0')
                return fail(m_p);
            ++m_p;
        }
        ++m_p;
        return true;
    }

    bool element()
    {
        const char* name = m_p;
        while (in_element_name(*m_p))
            ++m_p;
        if (m_p == name)
            return fail(m_p);
        ++m_depth;
        if (m_depth > m_result.deepest)
            m_result.deepest = m_depth;
        if (m_depth > m_limit) {
            m_result.over_limit = true;
            return false;
        }
        m_visitor.opened(name - 1, name, std::size_t(m_p - name), m_depth);
        skip_blanks();
        if (!attributes())
            return false;
        if (*m_p == '>') {
            ++m_p;
            return true;
        }
        if (*m_p != '/')
            return fail(m_p);
        ++m_p;
        if (*m_p != '>')
            return fail(m_p);
        ++m_p;
        m_visitor.closed(m_p, m_depth);
        --m_depth;
        return true;
    }

    bool end_tag()
    {
        m_p += 2;
        while (in_element_name(*m_p))
            ++m_p;
        skip_blanks();
        if (*m_p != '>')
            return fail(m_p);
        ++m_p;
        m_visitor.closed(m_p, m_depth);
        --m_depth;
        return true;
    }

    bool attributes()
    {
        while (in_attribute_name(*m_p)) {
            ++m_p;
            while (in_attribute_name(*m_p))
                ++m_p;
            skip_blanks();
            if (*m_p != '=')
                return fail(m_p);
            ++m_p;
            skip_blanks();
            const char quote = *m_p;
            if (quote != '\'' && quote != '"')
                return fail(m_p);
            ++m_p;
            if (!expand_references(quote))
                return false;
            if (*m_p != quote)
                return fail(m_p);
            ++m_p;
            skip_blanks();
        }
        return true;
    }

    bool character_data()
    {
        return expand_references('<');
    }

    // Text up to `end` (or the end of the document), with the parser's
    // entity expansion: its only errors are a numeric reference without ';'
    // and one beyond Unicode, reported where the expanded text has got to.
    bool expand_references(char end)
    {
        const char* src = m_p;
        std::size_t written = 0;  // offset of the parser's output position
        bool expanding = false;
        while (*src != end && *src != '\0') {
            if (*src != '&') {
                ++src;
                ++written;
                continue;
            }
            if (!expanding) {
                expanding = true;
                written = std::size_t(src - m_begin);
            }
            if (const std::size_t length = named_reference_length(src)) {
                src += length;
                ++written;
                continue;
            }
            if (src[1] != '#') {
                ++src;
                ++written;
                continue;
            }
            const bool hex = src[2] == 'x';
            src += hex ? 3 : 2;
            unsigned long code = 0;
            for (unsigned char digit; (digit = digit_value(*src)) != 0xFF; ++src)
                code = code * (hex ? 16 : 10) + digit;
            const std::size_t bytes = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : code < 0x110000 ? 4 : 0;
            if (bytes == 0)
                return fail(m_begin + written);
            written += bytes;
            if (*src != ';')
                return fail(src);
            ++src;
        }
        m_p = src;
        return true;
    }

    // The length of "&amp;", "&apos;", "&quot;", "&gt;" or "&lt;" at p, else 0.
    static std::size_t named_reference_length(const char* p)
    {
        for (const char* name : {"&amp;", "&apos;", "&quot;", "&gt;", "&lt;"})
            if (matches(p, name))
                return std::char_traits<char>::length(name);
        return 0;
    }

    bool document_type()
    {
        while (*m_p != '>') {
            if (*m_p == '\0')
                return fail(m_p);
            if (*m_p != '[') {
                ++m_p;
                continue;
            }
            ++m_p;
            for (int brackets = 1; brackets > 0; ++m_p) {
                if (*m_p == '[')
                    ++brackets;
                else if (*m_p == ']')
                    --brackets;
                else if (*m_p == '\0')
                    return fail(m_p);
            }
        }
        ++m_p;
        return true;
    }

    bool skip_past(const char* terminator)
    {
        while (!matches(m_p, terminator)) {
            if (*m_p == '\0')
                return fail(m_p);
            ++m_p;
        }
        m_p += std::char_traits<char>::length(terminator);
        return true;
    }

    void skip_blanks()
    {
        while (is_blank(*m_p))
            ++m_p;
    }

    void skip_byte_order_mark()
    {
        if (matches(m_p, "\xEF\xBB\xBF"))
            m_p += 3;
    }

    bool fail(const char* where)
    {
        m_result.error = true;
        m_result.error_offset = std::size_t(where - m_begin);
        return false;
    }

    const char* const m_begin;
    const char* m_p;
    const std::size_t m_limit;
    std::size_t m_depth = 0;
    XmlDepthScan m_result;
    Visitor& m_visitor;
};

}  // namespace

XmlDepthScan scan_xml_depth(const char* text, std::size_t limit)
{
    NoVisitor none;
    return Scanner<NoVisitor>(text, limit, none).run();
}

XmlDepthScan scan_xml_elements(const char* text, std::size_t limit, XmlElementVisitor& visitor)
{
    return Scanner<XmlElementVisitor>(text, limit, visitor).run();
}

bool xml_depth_within(const char* text, std::size_t max_depth)
{
    return !scan_xml_depth(text, max_depth).over_limit;
}
