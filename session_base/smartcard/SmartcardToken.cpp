/*
 * Opens a card's token, wraps it for sharing and narrows certificates to those whose issuer a
 * server names. Opening passes straight to Pkcs11Token::open(); share_closing_off_thread() can
 * then take over the resulting unique_ptr and move its destruction to another thread. The
 * certificate filter needs no token: it parses the DER it is given on each call.
 */
#include "session_base/smartcard/SmartcardToken.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "broker_client_utils/lingering_work.h"
#include <memory>

#include <openssl/x509.h>

#include "session_base/smartcard/Pkcs11Token.h"
#include "session_base/smartcard/card_text.h"

std::unique_ptr<SmartcardToken> open_smartcard_token(const std::string& module_path, std::string& error,
                                                     const std::string& card_key, std::vector<SmartcardCard>* cards)
{
    // A key left by an earlier attempt must not be read as this one's outcome.
    error.clear();
    return Pkcs11Token::open(module_path, error, card_key, cards);
}

std::shared_ptr<SmartcardToken> share_closing_off_thread(std::unique_ptr<SmartcardToken> token)
{
    return std::shared_ptr<SmartcardToken>(token.release(), [](SmartcardToken* closing) {
        // Counted before the thread starts, so that the program's end never
        // misses a close that is about to begin.
        auto lingering = std::make_shared<LingeringWork>();
        try {
            // The thread's own copy of the count lasts until the delete has returned, however long
            // the card takes.
            std::thread([closing, lingering] { delete closing; }).detach();
        } catch (const std::system_error&) {
            delete closing;  // no thread to be had: closed here
        }
    });
}

namespace {

using Name = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

std::vector<Name> parsed_names(const std::vector<std::string>& authorities)
{
    std::vector<Name> names;
    for (const std::string& der : authorities) {
        const unsigned char* in = reinterpret_cast<const unsigned char*>(der.data());
        Name name(d2i_X509_NAME(nullptr, &in, static_cast<long>(der.size())), X509_NAME_free);
        if (name)
            names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

std::vector<SmartcardCertificate> certificates_fitting_authorities(const std::vector<SmartcardCertificate>& certificates,
                                                                   const std::vector<std::string>& authorities)
{
    if (authorities.empty())
        return certificates;
    // When none of the given names parses, this list is empty and no certificate fits, whereas an
    // empty `authorities` lets all through.
    const std::vector<Name> names = parsed_names(authorities);
    std::vector<SmartcardCertificate> fitting;
    for (const SmartcardCertificate& certificate : certificates) {
        const unsigned char* in = certificate.der.data();
        std::unique_ptr<X509, decltype(&X509_free)> parsed(
            d2i_X509(nullptr, &in, static_cast<long>(certificate.der.size())), X509_free);
        if (!parsed)
            continue;
        const X509_NAME* issuer = X509_get_issuer_name(parsed.get());
        // Only the direct issuer counts: with A and B named, a certificate issued by B stays,
        // while one issued by C goes even if A issued C's own.
        const bool named = std::any_of(names.begin(), names.end(),
                                       [issuer](const Name& name) { return X509_NAME_cmp(name.get(), issuer) == 0; });
        if (named)
            fitting.push_back(certificate);
    }
    return fitting;
}
