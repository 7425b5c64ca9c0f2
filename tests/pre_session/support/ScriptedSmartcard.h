#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include "session_base/smartcard/SmartcardToken.h"

// A card for the sign-in chart's tests: answers each login from a script and
// keeps what it was asked. Its certificates carry a real DER certificate
// (made at test time) so that the sign-in can parse what it hands on. Every
// call may come from the sign-in's worker threads.
class ScriptedSmartcard : public SmartcardToken
{
public:
    struct LoginStep
    {
        SmartcardLoginResult result;
        SmartcardTokenInfo info_after;
    };

    SmartcardTokenInfo info() override;
    SmartcardLoginResult login(const SecretString& pin) override;
    std::vector<SmartcardCertificate> certificates_with_keys() override;
    bool sign(const std::vector<unsigned char>& key_id, SmartcardSignature scheme, const unsigned char* input,
              unsigned int input_length, unsigned char* signature, unsigned int* signature_length) override;
    bool present() override { return true; }
    void log_out() override { ++m_log_outs; }
    int log_outs() const { return m_log_outs; }

    // The answers of the next logins, in order; an unscripted login unlocks.
    void answer_logins(std::vector<LoginStep> steps);
    void set_info(const SmartcardTokenInfo& info);
    // The issuer is a common name; its one-line form "/CN=<issuer>" is what
    // a broker names.
    // `key`: the certificate's key pair; null: one RSA-2048 key for all.
    void add_certificate(const std::string& subject, const std::string& issuer, unsigned char id,
                         EVP_PKEY* key = nullptr);

    std::vector<std::string> pins_offered() const;
    std::vector<std::vector<unsigned char>> signing_keys() const;

private:
    mutable std::mutex m_mutex;
    SmartcardTokenInfo m_info;
    std::deque<LoginStep> m_logins;
    std::vector<SmartcardCertificate> m_certificates;
    std::vector<std::string> m_pins;
    std::vector<std::vector<unsigned char>> m_signing_keys;
    std::atomic<int> m_log_outs{0};  // from the thread that closes the card
};

// A certificate's DER whose issuer is CN=<issuer_cn>, made at test time.
std::vector<unsigned char> scripted_certificate_der(const std::string& issuer_cn, EVP_PKEY* key = nullptr);
// The name "CN=<common_name>" as a broker's certificate request names an
// authority (DER).
std::string scripted_authority_name(const std::string& common_name);
