#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session_base/smartcard/Pkcs11Module.h"
#include "session_base/smartcard/SmartcardToken.h"

// The token of one slot of a PKCS#11 module, used through one session. The
// session's operations are serialised (a PKCS#11 session serves one thread
// at a time); info() and present() ask the slot and token directly, so they
// answer while a login or signature waits on the card.
class Pkcs11Token : public SmartcardToken {
public:
    // Bounds on what a token may make us read.
    static constexpr std::size_t kMaxSlots = 64;
    static constexpr std::size_t kMaxCertificates = 64;
    static constexpr std::size_t kMaxCertificateBytes = 64 * 1024;
    static constexpr std::size_t kMaxIdBytes = 256;

    // See open_smartcard_token().
    static std::unique_ptr<SmartcardToken> open(const std::string& module_path, std::string& error,
                                                const std::string& card_key = std::string(),
                                                std::vector<SmartcardCard>* cards = nullptr);
    ~Pkcs11Token() override;

    SmartcardTokenInfo info() override;
    SmartcardLoginResult login(const SecretString& pin) override;
    std::vector<SmartcardCertificate> certificates_with_keys() override;
    bool sign(const std::vector<unsigned char>& key_id, SmartcardSignature scheme, const unsigned char* input,
              unsigned int input_length, unsigned char* signature, unsigned int* signature_length) override;
    bool present() override;
    std::function<SlotEventWait()> slot_event_waiter() override;
    void log_out() override;

private:
    Pkcs11Token(std::shared_ptr<Pkcs11Module> module, CK_SLOT_ID slot, CK_SESSION_HANDLE session);

    std::optional<CK_FLAGS> token_flags();
    SmartcardLoginResult refused_login(CK_RV result);
    // Up to `limit` objects matching `pattern`; `more` says whether others were left.
    std::vector<CK_OBJECT_HANDLE> find_objects(CK_ATTRIBUTE* pattern, CK_ULONG pattern_size, std::size_t limit,
                                               bool& more);
    std::optional<std::vector<unsigned char>> attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                                        std::size_t limit);
    std::optional<CK_OBJECT_HANDLE> private_key(const std::vector<unsigned char>& id);

    // Shared with slot-event waits, which may outlive the token.
    std::shared_ptr<Pkcs11Module> m_module;
    const CK_SLOT_ID m_slot;
    std::mutex m_session_mutex;
    const CK_SESSION_HANDLE m_session;
    bool m_session_closed = false;  // under m_session_mutex
};
