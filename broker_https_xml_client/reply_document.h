#pragma once

#include <rapidxml/rapidxml.hpp>

// How a broker's reply body becomes the document the broker clients read:
// parsed in place, without a node for each run of text. Clients read an
// element's text from its value, which the parser still sets, so a long
// reply (a list of thousands of desktops) costs half the nodes. Text mixed
// between child elements is not kept; no reply carries any that a client
// reads.
constexpr int kReplyParseFlags = rapidxml::parse_no_data_nodes;

// Parses `body` into the fresh `document`. Its nodes live in blocks that go
// back to the system with the document, so a long reply leaves no heap
// behind once it has been handled. Throws rapidxml::parse_error on a
// malformed body and std::bad_alloc when no block can be had.
void parse_reply_document(rapidxml::xml_document<char>& document, char* body);
