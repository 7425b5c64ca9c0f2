#include "broker_https_xml_client/client_certificate_alert.h"

#include <algorithm>
#include <iterator>

#include <boost/asio/ssl/error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// The alerts a server sends about the client's certificate, as OpenSSL
// reports them on the failed handshake or read.
const int kCertificateAlerts[] = {
    SSL_R_TLSV1_ALERT_UNKNOWN_CA,
    SSL_R_SSLV3_ALERT_BAD_CERTIFICATE,
    SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED,
    SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED,
    SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED,
    SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE,
    SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN,
    // What an OpenSSL server answers when the signature on the certificate
    // does not verify with the key of the authority of its issuer's name.
    SSL_R_TLSV1_ALERT_DECRYPT_ERROR,
};

// What a server that insists on a certificate says in TLS 1.2 when it got
// none (OpenSSL's handshake failure) or will not have the one it got; said
// for other faults too, so they count only after a certificate request.
const int kAlertsAfterARequest[] = {
    SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE,
    SSL_R_TLSV1_ALERT_ACCESS_DENIED,
};

}  // namespace

std::string client_certificate_alert(boost::system::error_code const& ec, bool certificate_requested)
{
    if (!ec || ec.category() != boost::asio::error::get_ssl_category())
        return {};
    const unsigned long code = static_cast<unsigned long>(static_cast<unsigned int>(ec.value()));
    if (ERR_SYSTEM_ERROR(code) || ERR_GET_LIB(code) != ERR_LIB_SSL)
        return {};
    const int reason = ERR_GET_REASON(code);
    const bool about_the_certificate =
        std::find(std::begin(kCertificateAlerts), std::end(kCertificateAlerts), reason) != std::end(kCertificateAlerts) ||
        (certificate_requested && std::find(std::begin(kAlertsAfterARequest), std::end(kAlertsAfterARequest), reason) !=
                                      std::end(kAlertsAfterARequest));
    if (!about_the_certificate)
        return {};
    const char* name = ERR_reason_error_string(code);
    return name ? name : "TLS alert " + std::to_string(reason - SSL_AD_REASON_OFFSET);
}
