/*
 * Assembles a whole HTTP/1.1 POST in a single string, leaving out the log id and cookie lines when
 * there is nothing to put in them.
 */
#include "broker_https_xml_client/http_request.h"

std::string build_xml_post_request(std::string const& path, std::string const& host,
                                   std::string const& client_log_id,
                                   std::map<std::string, std::string> const& cookies, std::string const& xml)
{
    std::string request;
    // The 400 is only room for the header lines; longer ones make the string grow.
    request.reserve(400 + xml.size());
    request += "POST " + path + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
    if (!client_log_id.empty())
        request += "Client-Log-Id: " + client_log_id + "\r\n";
    request += "Accept: text/*, application/octet-stream\r\n";
    request += "Content-Type: text/xml; charset=UTF-8\r\n";
    if (!cookies.empty()) {
        request += "Cookie:";
        bool first = true;
        for (auto const& cookie : cookies) {
            if (!first)
                request += ";";
            // Cookies a=1 and b=2 become "Cookie: a=1; b=2", in the map's name order.
            request += " " + cookie.first + "=" + cookie.second;
            first = false;
        }
        request += "\r\n";
    }
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)\r\n";
    // Counts bytes, not characters, as the server needs to find where the body ends on a kept
    // connection.
    request += "Content-Length: " + std::to_string(xml.size()) + "\r\n";
    request += "Connection: Keep-Alive\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "\r\n";
    request += xml;
    return request;
}
