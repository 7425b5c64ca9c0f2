#pragma once

#include <cstddef>

// The XML parser recurses once per nesting level, so a reply nested deeply
// enough exhausts the stack before the parser can report anything. Replies are
// measured with this cheap scan first. Broker documents nest fewer than ten
// levels.
constexpr std::size_t kMaxXmlDepth = 64;

// True when no element of the NUL-terminated `text` lies deeper than
// `max_depth` levels. The scan follows the parser's own reading of tags,
// comments, CDATA sections, processing instructions and quoted attribute
// values up to the first point where the parser would stop with an error, so
// it never measures less than the parser would descend.
bool xml_depth_within(const char* text, std::size_t max_depth = kMaxXmlDepth);
