#pragma once

#include <string>

// Splits an address the user typed into scheme, host and port. The host runs
// up to the first colon, so anything after it other than digits is ignored.
class Uri {
public:
    Uri() = default;
    explicit Uri(const std::string& address);
    Uri(const Uri&) = default;
    Uri& operator=(const Uri&) = default;

    void parse(const std::string& address);

    std::string scheme;
    std::string host;
    std::string port;
};
