#include "broker_https_xml_client/xml_depth.h"

#include <cstring>

namespace {

// Position just past the first `terminator` at or after `p`, or null when the
// text ends first (the parser then stops with an error).
const char* skip_past(const char* p, const char* terminator)
{
    const char* found = std::strstr(p, terminator);
    return found ? found + std::strlen(terminator) : nullptr;
}

bool starts_with(const char* p, const char* prefix)
{
    return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// `p` points just past the '<' of a start tag. Returns the position after the
// tag's '>' (null at the end of the text) and tells whether the tag closes
// itself. Quotes open a value only after '=', as the parser reads attributes.
const char* skip_start_tag(const char* p, bool& self_closing)
{
    bool after_equals = false;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        if ((c == '"' || c == '\'') && after_equals) {
            const char* close = std::strchr(p + 1, c);
            if (close == nullptr)
                return nullptr;
            p = close;
            after_equals = false;
        } else if (c == '=') {
            after_equals = true;
        } else if (c == '>') {
            self_closing = p[-1] == '/';
            return p + 1;
        } else if (!is_blank(c)) {
            after_equals = false;
        }
    }
    return nullptr;
}

// A document type may hold tags inside brackets; the parser skips them
// unread, and so must the scan, or an end tag there would be taken as real.
const char* skip_doctype(const char* p)
{
    for (; *p != '>'; ++p) {
        if (*p == '\0')
            return nullptr;
        if (*p != '[')
            continue;
        int brackets = 1;
        while (brackets > 0) {
            ++p;
            if (*p == '\0')
                return nullptr;
            if (*p == '[')
                ++brackets;
            else if (*p == ']')
                --brackets;
        }
    }
    return p + 1;
}

// `p` points just past a '<' that does not start an element or an end tag.
const char* skip_markup(const char* p)
{
    if (*p == '?')
        return skip_past(p, "?>");
    if (starts_with(p, "!--"))
        return skip_past(p, "-->");
    if (starts_with(p, "![CDATA["))
        return skip_past(p, "]]>");
    if (starts_with(p, "!DOCTYPE") && is_blank(p[8]))
        return skip_doctype(p + 8);
    return skip_past(p, ">");
}

} // namespace

bool xml_depth_within(const char* text, std::size_t max_depth)
{
    std::size_t depth = 0;
    const char* p = text;
    while (p != nullptr && (p = std::strchr(p, '<')) != nullptr) {
        ++p;
        if (*p == '/') {
            if (depth > 0)
                --depth;
            p = skip_past(p, ">");
        } else if (*p == '?' || *p == '!') {
            p = skip_markup(p);
        } else {
            bool self_closing = false;
            p = skip_start_tag(p, self_closing);
            if (p == nullptr || self_closing)
                continue;
            if (++depth > max_depth)
                return false;
        }
    }
    return true;
}
