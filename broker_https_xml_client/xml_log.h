#pragma once

#include <string>

#include <rapidxml/rapidxml.hpp>

// Direction of a logged document.
enum XmlMsgType : int {
    MSG_SENDING = 0,
    MSG_RECEIVED = 1,
};

// Prints `doc` one element per line, nested elements indented by tabs, with
// every secret already masked: passwords and OAuth codes become "*****", a
// connect tag or gateway ticket keeps at most its first 4 characters and shows
// its length. Masking works on the document, so attributes and line breaks in
// a value cannot hide a secret from it. Indentation stops growing after 16
// levels, and a document longer than 64 KiB is cut after its last whole line
// within that size, with a line saying so.
std::string print_masked_xml(rapidxml::xml_node<char> const& doc);

// "abcd***** (length 20)": at most the first 4 characters, never more than half.
std::string mask_partially(std::string const& value);

// Path that Kelm documents are posted to. Those documents, and the replies to
// them, never reach the log, whatever their text looks like.
extern const char* const kKelmXmlPath;

// True when documents posted to `path`, and their replies, are logged.
bool is_logged_xml_path(std::string const& path);

// Writes the masked document to the broker log, one line per printed line,
// unless it travels on a path whose documents are not logged.
void log_xml_doc(rapidxml::xml_node<char> const& doc, int type, std::string const& path);
