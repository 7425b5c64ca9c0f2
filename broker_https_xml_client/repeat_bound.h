#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A reply's document holds at most this many elements of one name within one
// parent; the rest are counted and left out. A broker's list past what the
// client shows (its desktops past the first ten thousand) then costs a scan
// of its bytes, not a node for each of its elements and their children.
constexpr std::size_t kMaxRepeatedElements = 10000;

// Elements of one name that a parent held past the bound.
struct LeftOutElements
{
    // Where the parent's name starts in the text (the parser's node names
    // point there too); nullptr for the document's top level.
    char const* parent_name = nullptr;
    std::string name;
    std::size_t count = 0;
};

struct RepeatScan
{
    std::vector<LeftOutElements> left_out;
    // An element lies deeper than kMaxXmlDepth: the text is no reply to
    // parse (as xml_depth_within says).
    bool too_deep = false;
};

// Scans the NUL-terminated `text` as the parser reads it and overwrites with
// spaces, in place, every element past the first `bound` of its name within
// one parent, with all it holds, so that the parser meets only blanks there.
// Returns what it left out. An element is overwritten only once the scan has
// read it whole and found it well formed: a malformed reply still meets the
// parser's error, at the same place. The scan stops at the first error and at
// an element nested deeper than kMaxXmlDepth.
RepeatScan leave_out_repeats(char* text, std::size_t bound = kMaxRepeatedElements);
