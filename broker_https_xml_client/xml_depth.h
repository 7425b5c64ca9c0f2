#pragma once

#include <cstddef>
#include <limits>

// The XML parser recurses once per nesting level, so a reply nested deeply
// enough exhausts the stack before the parser can report anything. Replies are
// measured with this cheap scan first. Broker documents nest fewer than ten
// levels.
constexpr std::size_t kMaxXmlDepth = 64;

// What a scan of a document found, read exactly as the parser (rapidxml,
// parse<0>) reads it: the same characters end names, values and sections, and
// the scan stops with an error where the parser stops with one.
struct XmlDepthScan
{
    // The deepest element met before the scan ended: 1 for a document of
    // one element, counting elements that close themselves.
    std::size_t deepest = 0;
    // The scan met an element deeper than its limit and stopped there.
    bool over_limit = false;
    // The parser stops with an error; error_offset is where it reports it.
    bool error = false;
    std::size_t error_offset = 0;
};

// Scans the NUL-terminated `text` up to its end, the first error, or the
// first element deeper than `limit`.
XmlDepthScan scan_xml_depth(const char* text, std::size_t limit = std::numeric_limits<std::size_t>::max());

// What a scan reports of the elements it reads, in the order of the text.
class XmlElementVisitor
{
public:
    // An element's start tag was read up to its name: `tag` is its '<'; the
    // document's top level is depth 0, its elements depth 1.
    virtual void opened(char const* tag, char const* name, std::size_t name_length, std::size_t depth) = 0;
    // The element opened last at `depth` ended; `end` is just past the '>'
    // of its end tag, or of its start tag when it closes itself.
    virtual void closed(char const* end, std::size_t depth) = 0;

protected:
    ~XmlElementVisitor() = default;
};

// As scan_xml_depth, telling `visitor` of every element within `limit`.
XmlDepthScan scan_xml_elements(const char* text, std::size_t limit, XmlElementVisitor& visitor);

// True when the parser, given `text`, never descends deeper than `max_depth`
// elements before it finishes or stops with an error.
bool xml_depth_within(const char* text, std::size_t max_depth = kMaxXmlDepth);
