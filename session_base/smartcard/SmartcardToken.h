#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session_base/secret/SecretString.h"

struct SmartcardCertificate {
    std::vector<unsigned char> id;   // CKA_ID the certificate shares with its private key
    std::vector<unsigned char> der;  // the certificate, DER
    std::string subject;             // one line, control characters replaced, at most 512 bytes
    std::string issuer;              // likewise
    std::string valid_until;         // "YYYY-MM-DD HH:MM UTC"
    std::string holder{};            // the subject's common name(s), display-safe; empty when it has none
};

// How a card signs inside a TLS handshake, told by the key and the
// signature scheme the handshake agreed on.
enum class SmartcardSignature {
    RsaPkcs1,  // input: the digest (its length names the hash); PKCS#1 v1.5 (CKM_RSA_PKCS)
    RsaRaw,    // input: a block of the modulus' size, already padded (PSS); raw RSA (CKM_RSA_X_509)
    Ecdsa,     // input: the digest; the card's r||s comes back as a DER ECDSA-Sig-Value (CKM_ECDSA)
};

enum class SmartcardLoginResult { Unlocked, InvalidPin, LastChance, Locked, TokenGone, Failed, PinExpired };

// How one wait for an event of the card's reader ended.
enum class SlotEventWait { Event, Unsupported, Failed };

// A card in one of the module's readers, as the user tells it from another.
struct SmartcardCard {
    std::string label;   // the token's label, display-safe, bounded like subject
    std::string reader;  // the slot's description (p11-kit's proxy names the reader there); may be empty
    std::string key;     // the token's label and serial number: what a saved connection remembers
};

struct SmartcardTokenInfo {
    std::string label;               // display-safe, bounded like subject
    std::string card_key;            // SmartcardCard::key of the token
    bool pin_pad = false;            // CKF_PROTECTED_AUTHENTICATION_PATH: log in without a typed PIN
    bool final_try = false;          // CKF_USER_PIN_FINAL_TRY
    bool count_low = false;          // CKF_USER_PIN_COUNT_LOW
    bool locked = false;             // CKF_USER_PIN_LOCKED
};

// One PKCS#11 module and the token in its first slot that has one. Every call
// may block on the card: callers run them off the UI thread. Thread-safe.
// PKCS#11 has no way to interrupt a call: a caller that gives up on a card
// that does not answer leaves the call running on its own thread, holding
// the token (a shared_ptr) until it returns, and carries on without it.
// info() and present() do not wait for a login or signature under way.
class SmartcardToken {
public:
    virtual ~SmartcardToken() = default;
    virtual SmartcardTokenInfo info() = 0;
    // Logs the user in; an empty PIN on a PIN-pad reader. The PIN is not kept.
    virtual SmartcardLoginResult login(const SecretString& pin) = 0;
    // The token's certificates that have a private key with the same CKA_ID
    // (bounded: at most 64 certificates looked at, objects beyond a bound skipped and logged).
    virtual std::vector<SmartcardCertificate> certificates_with_keys() = 0;
    // A signature of `scheme` by the key with `key_id` over `input` (what
    // OpenSSL hands the transport's signing handler), written to `signature`
    // (room in, length out) in the form TLS carries it. False on any failure
    // (logged, no secrets).
    virtual bool sign(const std::vector<unsigned char>& key_id, SmartcardSignature scheme, const unsigned char* input,
                      unsigned int input_length, unsigned char* signature, unsigned int* signature_length) = 0;
    // Whether the token is still in its slot (a cheap slot query).
    virtual bool present() = 0;
    // A wait for the next event of the module's readers (a card put in or
    // pulled out), which blocks until one comes. It holds the module, not
    // the token: the token's session may close while it waits. Empty when
    // the token cannot wait for events; the wait says Unsupported when the
    // module turns out to have none.
    virtual std::function<SlotEventWait()> slot_event_waiter() { return {}; }
    // Ends the user's login and closes the token's session, so that the
    // card asks for its PIN again: for a sign-in that ended without a
    // session. Every later call on the token fails. A card that has nothing
    // to end does nothing.
    virtual void log_out() {}
};

// Opens `module_path`, or p11-kit's proxy module when it is empty. Null when
// the module does not load, has no slot with a token, or does not answer
// (then `error` holds one of the keys "SMARTCARD_NO_MODULE", "SMARTCARD_NO_READER",
// "SMARTCARD_NO_CARD", which the views translate; details go to the log).
// With more than one card present, the one whose key is `card_key` is
// opened; when none is and `cards` is given, nothing is opened: `error` is
// "SMARTCARD_CHOOSE" and `cards` lists the cards to choose from (at most
// Pkcs11Token::kMaxSlots). Without `cards` the first card is opened.
std::unique_ptr<SmartcardToken> open_smartcard_token(const std::string& module_path, std::string& error,
                                                     const std::string& card_key = std::string(),
                                                     std::vector<SmartcardCard>* cards = nullptr);

// The token to share, released off the caller's thread: the last holder
// going closes the session and finalises the module (C_CloseSession,
// C_Finalize, either of which may hang on a card) on a thread of its own,
// counted as lingering work, so that a window dropping the token never
// waits for the card.
std::shared_ptr<SmartcardToken> share_closing_off_thread(std::unique_ptr<SmartcardToken> token);

// Watches the token's slot on a thread of its own (slot events where the module
// has them, else a poll) and calls `on_removed` once, on that thread, when the
// card leaves. It holds the token only while it asks the card. stop() (and the
// destructor) tell the thread to end and return at once: a card that hangs in
// a slot query or an event wait keeps the thread (counted as lingering work),
// never the caller, and the thread reports nothing once stopped.
class SmartcardRemovalMonitor {
public:
    SmartcardRemovalMonitor(std::shared_ptr<SmartcardToken> token, std::function<void()> on_removed);
    ~SmartcardRemovalMonitor();
    void stop();
private:
    struct Impl; std::unique_ptr<Impl> m_impl;
};

// The certificates whose issuer is among `authorities` (the DER of each name a
// server's certificate request names), by OpenSSL's rule for a client's
// certificate (X509_NAME_cmp: string types, case and repeated spaces do not
// count, nothing is cut); all of them when `authorities` is empty. A name
// that does not parse names nothing.
std::vector<SmartcardCertificate> certificates_fitting_authorities(const std::vector<SmartcardCertificate>& certificates,
                                                                   const std::vector<std::string>& authorities);
