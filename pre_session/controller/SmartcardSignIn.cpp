/*
 * Keeps one card's token, certificate and refusal count for the length of a sign-in. A card is
 * opened, a certificate chosen, and present_through then equips each broker client with both.
 * Signing handlers run on other threads and add to a shared counter, which take_refused_signatures
 * compares with the count last reported. The X509 object is owned through a raw pointer, so choose
 * and forget must free it.
 */
#include "pre_session/controller/SmartcardSignIn.h"

#include <openssl/x509.h>

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/controller/BackgroundCall.h"
#include "session_base/log/ClientLog.h"
#include "session_base/smartcard/card_signing_handler.h"

SmartcardSignIn::SmartcardSignIn() = default;

SmartcardSignIn::~SmartcardSignIn()
{
    close();
}

void SmartcardSignIn::open(std::shared_ptr<SmartcardToken> token, const SmartcardTokenInfo& info)
{
    close();
    m_token = std::move(token);
    m_info = info;
    // The counter is never reset, as older handlers may still add to it; the current count becomes
    // the baseline. With 3 refusals so far, only a fourth is news.
    m_refusals_told = m_failed_signatures->load();
}

bool SmartcardSignIn::take_refused_signatures()
{
    if (!m_token)
        return false;
    const unsigned refused = m_failed_signatures->load();
    if (refused == m_refusals_told)
        return false;
    // Several refusals since the last call are reported as one: going from 3 to 5 gives true once,
    // then false until the count moves again.
    m_refusals_told = refused;
    return true;
}

void SmartcardSignIn::close()
{
    if (m_token)
    {
        // Left to run on its own at once: a card that hangs (in its logout,
        // or in a call the user gave up on, which the logout waits behind)
        // holds nobody. The token goes on that thread too.
        BackgroundCall([token = m_token] { token->log_out(); }, [] {});
        // The lambda holds its own copy of the token, so the logout still has it after forget()
        // resets the member.
        client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "The smart card is closed: its PIN is asked for again");
    }
    forget();
}


void SmartcardSignIn::forget()
{
    if (m_certificate)
        X509_free(m_certificate);
    m_certificate = nullptr;
    m_chosen = SmartcardCertificate();
    m_candidates.clear();
    m_info = SmartcardTokenInfo();
    m_token.reset();
}

bool SmartcardSignIn::choose(const SmartcardCertificate& certificate)
{
    // d2i_X509 advances the pointer it is given, so it gets a local one.
    const unsigned char* der = certificate.der.data();
    X509* parsed = d2i_X509(nullptr, &der, static_cast<long>(certificate.der.size()));
    if (!parsed)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogError, HALV_ERR_FAILURE, "The card's certificate \"%s\" does not parse",
                   certificate.subject.c_str());
        return false;
    }
    // Freed only after the new certificate has parsed: a failed parse leaves the earlier choice
    // whole.
    if (m_certificate)
        X509_free(m_certificate);
    m_certificate = parsed;
    m_chosen = certificate;
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "Signing in with the card's certificate \"%s\" issued by \"%s\"",
               certificate.subject.c_str(), certificate.issuer.c_str());
    return true;
}

SmartcardSignIn::SigningHandler SmartcardSignIn::signing_handler() const
{
    // Captures the counter and the signer but not this, so a handler stays usable after the
    // sign-in is gone.
    return [sign = card_signing_handler(m_token, m_chosen.id), failures = m_failed_signatures](
               const CardSignatureInput& input, unsigned char* signature, unsigned int* signature_length) -> int {
        const int signed_by_card = sign(input, signature, signature_length);
        if (signed_by_card != 1)
            failures->fetch_add(1);
        return signed_by_card;
    };
}

void SmartcardSignIn::present_through(ConnectionBrokerClient& client) const
{
    if (!ready())
        return;
    client.set_rsa_signing_handler(signing_handler());
    client.set_client_certificate(m_certificate);
}
