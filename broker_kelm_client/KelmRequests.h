#pragma once

#include <string>
#include <vector>

// The documents of the Kelm protocol, assembled from fixed pieces: every line
// ends with CR LF and no other white space is added. Values from the user or
// the caller are XML-escaped here; the callers pass them as they are.
namespace kelm_requests {

// How one parameter of a submitted screen is laid out. The broker accepts all
// three; which one a parameter uses is part of what it expects on the wire.
enum class ParamLayout {
    Lines,          // <values>, <value>..</value> and </values> on lines of their own
    ValueOnValues,  // "<values><value>..</value>", then "</values>"
    OneLineValues,  // "<values><value>..</value></values>"
};

struct Param {
    std::string name;
    std::string value; // as the user typed it; escaped when written
    ParamLayout layout = ParamLayout::Lines;
};

// A whole document: declaration, <broker version=...>, `body` lines, </broker>.
std::string envelope(const std::string& version, const std::vector<std::string>& body);

std::string set_locale(const std::string& locale);
std::string get_configuration();
std::string submit_authentication(const std::string& version, const std::string& screen,
                                  const std::vector<Param>& params);
// The wait screen carries an empty params element that older brokers need.
std::string submit_securid_wait();
std::string get_tunnel_connection();
std::string get_desktops();
std::string get_desktop_connection(const std::string& desktop_id, const std::string& time_zone_id);
std::string reset_desktop(const std::string& desktop_id);
std::string do_logout();

} // namespace kelm_requests
