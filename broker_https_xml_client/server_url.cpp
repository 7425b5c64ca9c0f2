#include "broker_https_xml_client/server_url.h"

// Split by hand: the standard library's regular expressions recurse once per
// character and run out of stack on a long address.
namespace {

bool starts_with(std::string const& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool all_digits(std::string const& text, std::string::size_type from)
{
    for (auto i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

}  // namespace

bool parse_server_url(std::string const& url, std::string const& default_port, ServerUrl& out)
{
    if (url.size() > kMaxBrokerAddressLength)
        return false;
    std::string::size_type pos = 0;
    if (starts_with(url, "http://"))
        pos = 7;
    else if (starts_with(url, "https://"))
        pos = 8;
    const auto colon = url.find(':', pos);
    // The whole address must match: after the host only ":" and digits.
    if (colon != std::string::npos && !all_digits(url, colon + 1))
        return false;
    std::string host = url.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    // An empty host can never be looked up; treat it like any other bad address.
    if (host.empty())
        return false;
    const std::string port = colon == std::string::npos ? std::string() : url.substr(colon + 1);
    out.host = std::move(host);
    out.port = port.empty() ? default_port : port;
    return true;
}
