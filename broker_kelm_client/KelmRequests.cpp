/*
 * Builds each request as a list of body lines that envelope wraps in the XML declaration and the
 * broker element. Authentication screens pass through two more layers: add_param writes each
 * parameter, and screen_body puts the screen name before them. The functions keep no state and
 * send nothing; they return the finished text for the caller to post.
 */
#include "broker_kelm_client/KelmRequests.h"

#include "broker_client_utils/text_utils.h"

namespace kelm_requests {

namespace {

const char* const kLineEnd = "\r\n";

// Only the value is escaped. The name is written as it stands, so it must already be valid XML
// text. The layouts differ in line breaks alone.
void add_param(std::vector<std::string>& body, const Param& param)
{
    body.push_back("<param>");
    body.push_back("<name>" + param.name + "</name>");
    const std::string value = "<value>" + html_encode(param.value) + "</value>";
    switch (param.layout) {
    case ParamLayout::Lines:
        body.push_back("<values>");
        body.push_back(value);
        body.push_back("</values>");
        break;
    case ParamLayout::ValueOnValues:
        body.push_back("<values>" + value);
        body.push_back("</values>");
        break;
    case ParamLayout::OneLineValues:
        body.push_back("<values>" + value + "</values>");
        break;
    }
    body.push_back("</param>");
}

std::vector<std::string> screen_body(const std::string& screen, const std::vector<std::string>& params_lines)
{
    std::vector<std::string> body{"<do-submit-authentication>", "<screen>", "<name>" + screen + "</name>"};
    body.insert(body.end(), params_lines.begin(), params_lines.end());
    body.push_back("</screen>");
    body.push_back("</do-submit-authentication>");
    return body;
}

} // namespace

// Body lines are copied unescaped, so whoever builds them must escape the values. A body of
// "<do-logout/>" gives four lines: declaration, opening broker tag, the request and the closing
// tag.
std::string envelope(const std::string& version, const std::vector<std::string>& body)
{
    // The explicit std::string is required, as a literal and kLineEnd are both character pointers
    // and cannot be added.
    std::string text = std::string("<?xml version=\"1.0\"?>") + kLineEnd;
    text += "<broker version=\"" + version + "\">" + kLineEnd;
    for (const auto& line : body)
        text += line + kLineEnd;
    text += std::string("</broker>") + kLineEnd;
    return text;
}

std::string set_locale(const std::string& locale)
{
    return envelope("4.0", {"<set-locale>", "<locale>" + html_encode(locale) + "</locale>", "</set-locale>"});
}

std::string get_configuration()
{
    return envelope("4.0", {"<get-configuration/>"});
}

// The version is the caller's choice here, while the other requests fix "4.0". Parameters keep
// their order in the vector.
std::string submit_authentication(const std::string& version, const std::string& screen,
                                  const std::vector<Param>& params)
{
    std::vector<std::string> lines{"<params>"};
    for (const auto& param : params)
        add_param(lines, param);
    lines.push_back("</params>");
    return envelope(version, screen_body(screen, lines));
}

// Does not use submit_authentication, which would put the opening and closing params tags on
// separate lines and leave out the comment line.
std::string submit_securid_wait()
{
    return envelope("4.0", screen_body("securid-wait",
                                       {"<!-- empty params avoid a NullPointerException - API 2.0 and earlier -->",
                                        "<params></params>"}));
}

std::string get_tunnel_connection()
{
    return envelope("4.0", {"<get-tunnel-connection>", "<bypass-tunnel>true</bypass-tunnel>",
                            "</get-tunnel-connection>"});
}

std::string get_desktops()
{
    return envelope("4.0", {"<get-desktops>", "<supported-protocols>", "<protocol>", "<name>VORIX</name>",
                            "</protocol>", "</supported-protocols>", "</get-desktops>"});
}

// Both arguments are escaped, since a bare "&" or "<" in either would break the document. The TZID
// line is written even when no time zone is known.
std::string get_desktop_connection(const std::string& desktop_id, const std::string& time_zone_id)
{
    // The client does not tell the broker its real address, machine or user.
    return envelope("4.0", {"<get-desktop-connection>",
                            "<desktop-id>" + html_encode(desktop_id) + "</desktop-id>",
                            "<protocol><name>VORIX</name></protocol>",
                            "<environment-information>",
                            "<info name=\"IP_Address\">127.0.0.1</info>",
                            "<info name=\"MAC_Address\">00-00-00-00-00-00</info>",
                            "<info name=\"Machine_Name\">NONE</info>",
                            "<info name=\"Machine_Domain\">local</info>",
                            "<info name=\"LoggedOn_Domainname\">local</info>",
                            "<info name=\"LoggedOn_Username\">unknown</info>",
                            "<info name=\"Type\">Halvane_Vorix</info>",
                            "<info name=\"TZID\">" + html_encode(time_zone_id) + "</info>",
                            "</environment-information>",
                            "</get-desktop-connection>"});
}

// The id is escaped as in get_desktop_connection, so both requests name a desktop in the same way.
std::string reset_desktop(const std::string& desktop_id)
{
    return envelope("4.0", {"<reset-desktop>", "<desktop-id>" + html_encode(desktop_id) + "</desktop-id>",
                            "</reset-desktop>"});
}

std::string do_logout()
{
    return envelope("4.0", {"<do-logout/>"});
}

} // namespace kelm_requests
