#include "broker_client_tools/Uri.h"

// Hand-written rather than a regular expression: the standard library's
// matcher recurses per character and a very long address would exhaust the
// stack. The rules are those of ^((http|https)://)?([^:]*)(:([0-9]*))?.*
namespace {

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

Uri::Uri(const std::string& address)
{
    parse(address);
}

void Uri::parse(const std::string& address)
{
    std::string::size_type pos = 0;
    scheme.clear();
    if (starts_with(address, "http://")) {
        scheme = "http";
        pos = 7;
    } else if (starts_with(address, "https://")) {
        scheme = "https";
        pos = 8;
    }

    const std::string::size_type colon = address.find(':', pos);
    host = address.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);

    port.clear();
    if (colon == std::string::npos)
        return;
    std::string::size_type end = colon + 1;
    while (end < address.size() && address[end] >= '0' && address[end] <= '9')
        ++end;
    port = address.substr(colon + 1, end - colon - 1);
}
