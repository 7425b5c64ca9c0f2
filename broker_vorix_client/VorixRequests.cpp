/*
 * Builds the XML text of each request the client posts. A request function hands its body to
 * document(), which puts the envelope with the protocol version around it and returns the finished
 * string. Fixed markup goes out through line() and variable values through element(), which
 * escapes them. The functions share no state, so they can be called in any order; the version
 * comes from the caller each time and also decides which fields a hello holds.
 */
#include "broker_vorix_client/VorixRequests.h"

#include "broker_client_utils/text_utils.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace vorix_requests {

// A const at namespace scope has internal linkage by default; the extern declaration in the
// header, included above, is what makes this one visible to other sources.
const char* const kOrganizationId = "org.vorix-client.halvane.example";

namespace {

const char* const kEol = "\r\n";

// Only the value is escaped. The name is written as it is and must be a valid XML name, so pass
// literals.
void element(std::ostream& out, const char* name, const std::string& value)
{
    out << '<' << name << '>' << html_encode(value) << "</" << name << '>' << kEol;
}

// Writes the text unescaped, which suits fixed markup only. A value from outside belongs in
// element().
void line(std::ostream& out, const char* text)
{
    out << text << kEol;
}

// The body runs before this function returns, so the callers' lambdas may capture their parameters
// by reference.
template <typename Body>
std::string document(const std::string& version, Body body)
{
    std::ostringstream out;
    write_envelope_prefix(out, version);
    body(out);
    write_envelope_suffix(out);
    return out.str();
}

// Gives at least one part: an empty text yields one empty part, and "2." yields "2" and an empty
// part.
std::vector<std::string> split_dots(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = text.find('.', start);
        // For "2.1" the first round takes "2" and moves start to 2. The second finds no dot, and
        // the huge count that results is cut by substr at the end of the text, giving "1".
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// A version part as a number; text that is no number counts 0. strtol
// saturates where atoi would overflow.
long part_number(const std::string& part)
{
    // Reading stops at the first character that is no digit, so "1rc2" counts as 1 and an empty
    // part as 0.
    return std::strtol(part.c_str(), nullptr, 10);
}

} // namespace

void write_envelope_prefix(std::ostream& out, const std::string& protocol_version)
{
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>" << kEol;
    out << "<vorix-client version=\"" << html_encode(protocol_version) << "\">" << kEol;
}

void write_envelope_suffix(std::ostream& out)
{
    out << "</vorix-client>" << kEol;
}

std::string hello(const std::string& version, const HelloFields& fields)
{
    return document(version, [&](std::ostream& out) {
        line(out, "<hello>");
        line(out, "<client-info>");
        element(out, "product-name", fields.product_name);
        element(out, "product-version", fields.product_version);
        element(out, "platform", fields.platform);
        element(out, "locale", fields.locale);
        // The host name and the hardware address each go out twice, under different element names:
        // the host name also as device-name, the address as serial-number and vorix-unique-id.
        element(out, "hostname", fields.hostname);
        element(out, "serial-number", fields.mac_address);
        element(out, "device-name", fields.hostname);
        element(out, "vorix-unique-id", fields.mac_address);
        // Both conditions count: under "2.0" an OAuth-capable client leaves this element out, yet
        // still announces the OAuth capability below, which depends on the flag alone.
        if (fields.oauth_enabled && is_version_greater_or_equal(version, "2.1"))
            element(out, "organization-id", kOrganizationId);
        line(out, "</client-info>");
        line(out, "<caps>");
        if (fields.oauth_enabled)
            line(out, "<cap>CAP_OAUTH_AUTHENTICATION</cap>");
        line(out, "<cap>CAP_DISCLAIMER_AUTHENTICATION</cap>");
        line(out, "<cap>CAP_NO_AUTHENTICATION</cap>");
        line(out, "</caps>");
        line(out, "</hello>");
    });
}

std::string get_authentication_method(const std::string& version)
{
    return document(version, [](std::ostream& out) {
        line(out, "<get-authentication-method>");
        line(out, "</get-authentication-method>");
    });
}

// The parameters are all plain strings, so a swapped pair compiles unnoticed. The result holds the
// password in readable form and should not be logged.
std::string password_authentication(const std::string& version, const std::string& user,
                                    const std::string& password, const std::string& domain)
{
    return document(version, [&](std::ostream& out) {
        line(out, "<authenticate method=\"password\">");
        element(out, "username", user);
        element(out, "password", password);
        element(out, "domain", domain);
        line(out, "</authenticate>");
    });
}

std::string oauth_authentication(const std::string& version, const std::string& code)
{
    return document(version, [&](std::ostream& out) {
        line(out, "<authenticate method=\"oauth\">");
        element(out, "oauth-code", code);
        line(out, "</authenticate>");
    });
}

std::string disclaimer_authentication(const std::string& version, bool accept)
{
    return document(version, [&](std::ostream& out) {
        line(out, "<authenticate method=\"disclaimer\">");
        line(out, accept ? "<accept>DISCLAIMER_ACCEPTED</accept>" : "<accept>DISCLAIMER_REJECTED</accept>");
        line(out, "</authenticate>");
    });
}

// Takes the new password once; a repeated entry has to be compared by the caller. The old password
// comes before the new one in both the parameters and the document.
std::string update_password(const std::string& version, const std::string& user, const std::string& old_password,
                            const std::string& new_password, const std::string& domain)
{
    return document(version, [&](std::ostream& out) {
        line(out, "<update-password>");
        element(out, "username", user);
        element(out, "old-password", old_password);
        element(out, "new-password", new_password);
        element(out, "domain", domain);
        line(out, "</update-password>");
    });
}

// The request narrows the list to resources of type DESKTOP that can be reached over the VORIX
// protocol.
std::string get_resource_list(const std::string& version)
{
    return document(version, [](std::ostream& out) {
        line(out, "<get-resource-list>");
        line(out, "<protocols>");
        line(out, "<protocol>VORIX</protocol>");
        line(out, "</protocols>");
        line(out, "<resource-types>");
        line(out, "<resource-type>DESKTOP</resource-type>");
        line(out, "</resource-types>");
        line(out, "</get-resource-list>");
    });
}

std::string allocate_resource(const std::string& version, const std::string& desktop_id,
                              const std::string& time_zone_windows, const std::string& local_ip_address,
                              const std::string& mac_address)
{
    return document(version, [&](std::ostream& out) {
        line(out, "<allocate-resource>");
        element(out, "resource-id", desktop_id);
        line(out, "<protocol>VORIX</protocol>");
        line(out, "<client-info>");
        element(out, "time-zone-windows", time_zone_windows);
        element(out, "ip-address", local_ip_address);
        element(out, "mac-address", mac_address);
        line(out, "</client-info>");
        line(out, "</allocate-resource>");
    });
}

std::string bye(const std::string& version)
{
    return document(version, [](std::ostream& out) { line(out, "<bye/>"); });
}

// The first differing part decides: "2.10" against "2.1" compares 10 with 1 and gives true, where
// a text comparison of parts could go wrong. "2.0" against "2.1" gives false.
bool is_version_greater_or_equal(const std::string& a, const std::string& b)
{
    const std::vector<std::string> left = split_dots(a);
    const std::vector<std::string> right = split_dots(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const long l = part_number(left[i]);
        const long r = part_number(right[i]);
        if (l != r)
            return l > r;
    }
    // Reached when the common parts are equal. Missing parts are not taken as zero, so "2" counts
    // as at least "2.1".
    return true;
}

} // namespace vorix_requests
