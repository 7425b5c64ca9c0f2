#include "session_base/smartcard/SmartcardToken.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "broker_client_utils/lingering_work.h"

#include "session_base/smartcard/Pkcs11Token.h"
#include "session_base/smartcard/card_text.h"

std::unique_ptr<SmartcardToken> open_smartcard_token(const std::string& module_path, std::string& error)
{
    error.clear();
    return Pkcs11Token::open(module_path, error);
}

std::shared_ptr<SmartcardToken> share_closing_off_thread(std::unique_ptr<SmartcardToken> token)
{
    return std::shared_ptr<SmartcardToken>(token.release(), [](SmartcardToken* closing) {
        // Counted before the thread starts, so that the program's end never
        // misses a close that is about to begin.
        auto lingering = std::make_shared<LingeringWork>();
        try {
            std::thread([closing, lingering] { delete closing; }).detach();
        } catch (const std::system_error&) {
            delete closing;  // no thread to be had: closed here
        }
    });
}

std::vector<SmartcardCertificate> certificates_fitting_issuers(const std::vector<SmartcardCertificate>& certificates,
                                                               const std::vector<std::string>& issuer_names)
{
    if (issuer_names.empty())
        return certificates;
    // Compared in the form the server's list is read in, not in the form shown.
    std::vector<SmartcardCertificate> fitting;
    for (const SmartcardCertificate& certificate : certificates) {
        const std::string issuer = issuer_oneline(certificate.der);
        if (!issuer.empty() && std::find(issuer_names.begin(), issuer_names.end(), issuer) != issuer_names.end())
            fitting.push_back(certificate);
    }
    return fitting;
}
