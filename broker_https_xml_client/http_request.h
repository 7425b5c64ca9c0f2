#pragma once

#include <map>
#include <string>

// The request bytes of one XML post: header lines, empty line, the document
// exactly as given.
std::string build_xml_post_request(std::string const& path, std::string const& host,
                                   std::string const& client_log_id,
                                   std::map<std::string, std::string> const& cookies, std::string const& xml);
