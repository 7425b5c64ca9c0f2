#include "broker_https_xml_client/server_url.h"

#include <regex>

bool parse_server_url(std::string const& url, std::string const& default_port, ServerUrl& out)
{
    static const std::regex pattern("^((http|https)://)?([^:]*)(:([0-9]*))?");
    std::smatch match;
    if (!std::regex_match(url, match, pattern))
        return false;
    // An empty host can never be looked up; treat it like any other bad address.
    if (match[3].length() == 0)
        return false;
    out.host = match[3].str();
    out.port = match[5].length() > 0 ? match[5].str() : default_port;
    return true;
}
