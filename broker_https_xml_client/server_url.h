#pragma once

#include <cstddef>
#include <string>

// Longest broker address taken anywhere; a real one is far shorter.
constexpr std::size_t kMaxBrokerAddressLength = 2048;

// Host and port of a broker address "[http[s]://]host[:port]".
struct ServerUrl {
    std::string host;
    std::string port;
};

// Splits `url`; false when it is not a broker address or is longer than
// kMaxBrokerAddressLength (then `out` is untouched).
// The port is `default_port` when the address names none.
bool parse_server_url(std::string const& url, std::string const& default_port, ServerUrl& out);
