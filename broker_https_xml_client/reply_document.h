#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include "broker_https_xml_client/repeat_bound.h"
#include "broker_https_xml_client/reply_arena.h"

// How a broker's reply body becomes the document the broker clients read:
// parsed in place, without a node for each run of text. Clients read an
// element's text from its value, which the parser still sets, so a long
// reply (a list of thousands of desktops) costs half the nodes. Text mixed
// between child elements is not kept; no reply carries any that a client
// reads.
constexpr int kReplyParseFlags = rapidxml::parse_no_data_nodes;

// A reply's document whose nodes, past the few the document holds itself,
// live in an arena of its own: a long reply takes a handful of regions from
// the system and gives them all back with the document, leaving no heap
// behind. It holds at most kMaxRepeatedElements elements of one name within
// one parent, and counts the rest: a reply's nodes are bounded by what a
// client reads, its cost past that by a scan of its bytes.
class ReplyDocument : public rapidxml::xml_document<char>
{
public:
    ReplyDocument();
    ~ReplyDocument();
    ReplyDocument(ReplyDocument const&) = delete;
    ReplyDocument& operator=(ReplyDocument const&) = delete;

    // Parses `body`, which must outlive the document; false, with nothing
    // parsed, when its elements nest deeper than kMaxXmlDepth (the parser
    // recurses once a level). Throws rapidxml::parse_error on a malformed
    // body and std::bad_alloc when no memory can be had.
    bool parse_reply(char* body);

    // Elements named `name` that the reply held in `parent` past the bound,
    // left out of the document.
    std::size_t left_out(rapidxml::xml_node<char> const& parent, char const* name) const;

    ReplyArena const& arena() const { return m_arena; }

private:
    ReplyArena m_arena;
    std::vector<LeftOutElements> m_left_out;
};

// Parses `body` into a new document, or nothing when it nests too deeply;
// throws as ReplyDocument::parse_reply.
std::shared_ptr<ReplyDocument> parse_reply_document(char* body);
