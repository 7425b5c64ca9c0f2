#pragma once

#include <ostream>
#include <string>

// Writers of the connection-manager request documents. Every line ends with
// CR LF and every value is XML-escaped, whatever its source: the broker's own
// ids and the local machine's names can hold "&" or "<" too.
namespace vorix_requests {

void write_envelope_prefix(std::ostream& out, const std::string& protocol_version);
void write_envelope_suffix(std::ostream& out);

struct HelloFields {
    std::string product_name;
    std::string product_version;
    std::string platform;
    std::string locale;
    std::string hostname;
    std::string mac_address;
    bool oauth_enabled = false;
};

// Sent in the hello of an OAuth-capable client from protocol 2.1 on.
extern const char* const kOrganizationId;

std::string hello(const std::string& version, const HelloFields& fields);
std::string get_authentication_method(const std::string& version);
std::string password_authentication(const std::string& version, const std::string& user,
                                    const std::string& password, const std::string& domain);
std::string oauth_authentication(const std::string& version, const std::string& code);
std::string disclaimer_authentication(const std::string& version, bool accept);
std::string update_password(const std::string& version, const std::string& user, const std::string& old_password,
                            const std::string& new_password, const std::string& domain);
std::string get_resource_list(const std::string& version);
std::string allocate_resource(const std::string& version, const std::string& desktop_id,
                              const std::string& time_zone_windows, const std::string& local_ip_address,
                              const std::string& mac_address);
std::string bye(const std::string& version);

// Dotted version comparison: a >= b, part by part as numbers; a list that
// runs out first (or both) counts as greater or equal.
bool is_version_greater_or_equal(const std::string& a, const std::string& b);

} // namespace vorix_requests
