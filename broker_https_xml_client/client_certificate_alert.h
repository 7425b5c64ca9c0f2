#pragma once

#include <string>

#include <boost/system/error_code.hpp>

// OpenSSL's name of the alert ("tlsv1 alert unknown ca", "tlsv13 alert
// certificate required", ...) when `ec` says the peer ended the connection
// because of the client certificate it was shown, or was not shown; empty for
// every other failure. The alerts that also name other faults (TLS 1.2's
// handshake failure, access denied) count only when the server had asked for
// a certificate on that connection (`certificate_requested`).
std::string client_certificate_alert(boost::system::error_code const& ec, bool certificate_requested = false);
