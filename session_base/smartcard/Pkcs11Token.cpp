/*
 * Finds a usable card behind a PKCS#11 module, unlocks it, lists the certificates that have a
 * private key on it and signs with such a key. open() loads the module, chooses a slot, opens a
 * session and hands both to the token object, whose methods then work on them. m_session_mutex
 * guards the session handle and m_session_closed: the search and attribute helpers take no lock
 * themselves and count on their caller to hold it. Questions about the slot or token go by slot
 * number and need no lock. Once log_out() has closed the session, it is not opened again.
 */
#include "session_base/smartcard/Pkcs11Token.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "session_base/log/ClientLog.h"
#include "session_base/smartcard/card_text.h"
#include "session_base/smartcard/digest_info.h"
#include "session_base/smartcard/ecdsa_signature.h"

// A call into the module by its PKCS#11 name; an entry the module left empty
// fails as unsupported (logged) instead of being jumped through.
#define CARD_CALL(module, entry, ...) (module).call(#entry, &CK_FUNCTION_LIST::entry, __VA_ARGS__)

namespace {

// Handles asked for in one C_FindObjects call. It is also the size of the array they land in, so
// the check on the returned count must use this same number.
const CK_ULONG kFindBatch = 32;
// A module that claims more slots than this is not believed.
const CK_ULONG kMostSlotsListed = 4096;

void log_failure(const char* what, CK_RV result)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: %s failed (0x%lx)", what,
               static_cast<unsigned long>(result));
}

// Tells a lost card from a refused request. The session codes belong here because PKCS#11 closes a
// token's sessions when it is removed: after a quick reinsertion the slot holds a token again, but
// the old handle is invalid.
bool token_gone(CK_RV result)
{
    return result == CKR_DEVICE_REMOVED || result == CKR_TOKEN_NOT_PRESENT || result == CKR_SESSION_HANDLE_INVALID ||
           result == CKR_SESSION_CLOSED || result == CKR_TOKEN_NOT_RECOGNIZED;
}

// PKCS#11 text fields have a fixed width, are filled up with blanks and carry no terminating null,
// so the length has to come from the field's size.
std::string padded_text(const CK_UTF8CHAR* field, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(field), size);
    // "AB  " has its last non-blank at index 1, so erasing starts at 2 and leaves "AB". For a
    // field of blanks alone the search gives npos, npos + 1 wraps to 0 and the text becomes empty.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The slots a module lists, at most Pkcs11Token::kMaxSlots of them; nothing when it does not answer.
std::optional<std::vector<CK_SLOT_ID>> list_slots(const Pkcs11Module& module)
{
    CK_ULONG count = 0;
    // The null list asks for the count alone. CK_FALSE includes slots without a card, which lets
    // open() tell a missing reader from a missing card.
    CK_RV result = CARD_CALL(module, C_GetSlotList, CK_FALSE, nullptr, &count);
    // Checked before the vector is sized, so that an absurd count does not turn into a huge
    // allocation.
    if (result == CKR_OK && count > kMostSlotsListed) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_SUSPICIOUS, "Smart card: the module lists %lu slots",
                   static_cast<unsigned long>(count));
        return std::nullopt;
    }
    std::vector<CK_SLOT_ID> slots(count);
    // With no slots the second call is left out: an empty vector may give a null pointer, which
    // would just ask for the count again. The caller then gets an empty list, which is not the
    // same as no answer.
    if (result == CKR_OK && count > 0)
        result = CARD_CALL(module, C_GetSlotList, CK_FALSE, slots.data(), &count);
    if (result != CKR_OK) {
        log_failure("C_GetSlotList", result);
        return std::nullopt;
    }
    if (count > slots.size()) {
        // It wrote at most the room it was given: the rest would be invented.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_SUSPICIOUS,
                   "Smart card: the module listed %lu slots into room for %zu", static_cast<unsigned long>(count),
                   slots.size());
        return std::nullopt;
    }
    // The second answer may be smaller than the first when a reader went away in between. With
    // room for 5 and a second count of 3, the two entries that were not filled are cut off here.
    slots.resize(std::min<std::size_t>(count, Pkcs11Token::kMaxSlots));
    if (count > Pkcs11Token::kMaxSlots)
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: %lu slots, the first %zu looked at",
                   static_cast<unsigned long>(count), Pkcs11Token::kMaxSlots);
    return slots;
}

// The card in `slot`, when it holds an initialised token (an uninitialised
// one holds no certificate).
std::optional<SmartcardCard> usable_card(const Pkcs11Module& module, CK_SLOT_ID slot)
{
    // A slot that fails either question is passed over without an error, so one bad reader does
    // not hide a card in another. The slot is asked first because there is token information to
    // read only when a token is present.
    CK_SLOT_INFO slot_info{};
    if (CARD_CALL(module, C_GetSlotInfo, slot, &slot_info) != CKR_OK || (slot_info.flags & CKF_TOKEN_PRESENT) == 0)
        return std::nullopt;
    CK_TOKEN_INFO token_info{};
    if (CARD_CALL(module, C_GetTokenInfo, slot, &token_info) != CKR_OK || (token_info.flags & CKF_TOKEN_INITIALIZED) == 0)
        return std::nullopt;
    SmartcardCard card;
    const std::string label = padded_text(token_info.label, sizeof token_info.label);
    card.label = display_safe_text(label);
    card.reader = display_safe_text(padded_text(slot_info.slotDescription, sizeof slot_info.slotDescription));
    // The serial number tells apart cards with the same label: "ID" and "0042" give "ID/0042"
    // before display_safe_text. info() builds card_key by the same steps, and open() compares the
    // results as text, so the two must change together.
    card.key = display_safe_text(label + "/" + padded_text(token_info.serialNumber, sizeof token_info.serialNumber));
    return card;
}

}  // namespace

// On failure the result is null and `error` holds one of four codes; the local module pointer then
// finalises and unloads the module. `cards` is filled just for SMARTCARD_CHOOSE, after which the
// caller can call again with the key of the chosen card.
std::unique_ptr<SmartcardToken> Pkcs11Token::open(const std::string& module_path, std::string& error,
                                                   const std::string& card_key, std::vector<SmartcardCard>* cards)
{
    std::unique_ptr<Pkcs11Module> module = Pkcs11Module::load(module_path);
    if (!module) {
        error = "SMARTCARD_NO_MODULE";
        return nullptr;
    }
    const std::optional<std::vector<CK_SLOT_ID>> slots = list_slots(*module);
    if (!slots) {
        error = "SMARTCARD_NO_MODULE";
        return nullptr;
    }
    if (slots->empty()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: no reader");
        error = "SMARTCARD_NO_READER";
        return nullptr;
    }
    // The cards present; with more than one, the one asked for, or the
    // user's choice.
    std::vector<CK_SLOT_ID> usable;
    // Grows in step with `usable`: the same index in both means the same card, which the lookup by
    // key below relies on.
    std::vector<SmartcardCard> present;
    for (CK_SLOT_ID slot : *slots) {
        if (std::optional<SmartcardCard> card = usable_card(*module, slot)) {
            usable.push_back(slot);
            present.push_back(std::move(*card));
        }
    }
    // A single card is taken without comparing card_key. With several cards, a key that matches
    // none leads to the user's choice, or, when the caller passed no `cards`, to trying them all
    // in slot order.
    if (usable.size() > 1) {
        const auto wanted = std::find_if(present.begin(), present.end(),
                                         [&card_key](const SmartcardCard& card) { return card.key == card_key; });
        if (wanted != present.end()) {
            const CK_SLOT_ID slot = usable[static_cast<std::size_t>(wanted - present.begin())];
            // Narrowed to the one slot, so that the loop below does not fall back to another card
            // when this one gives no session.
            usable.assign(1, slot);
        } else if (cards != nullptr) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: %zu cards present; the user chooses",
                       present.size());
            *cards = std::move(present);
            error = "SMARTCARD_CHOOSE";
            return nullptr;
        }
    }
    for (CK_SLOT_ID slot : usable) {
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        // PKCS#11 requires CKF_SERIAL_SESSION in each open. Without CKF_RW_SESSION the session is
        // read-only, which is enough for login, searches and signatures. The two nulls mean that
        // no notification callback is registered.
        const CK_RV result = CARD_CALL(*module, C_OpenSession, slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
        if (result != CKR_OK) {
            log_failure("C_OpenSession", result);
            continue;
        }
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: using the token in slot %lu",
                   static_cast<unsigned long>(slot));
        // The token takes over the module and the session. `module` is empty after the move, so
        // nothing may use it past this point.
        return std::unique_ptr<SmartcardToken>(new Pkcs11Token(std::move(module), slot, session));
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: %zu readers, none with a card",
               slots->size());
    // Reached both when no slot held a usable card and when none of the cards found would open a
    // session.
    error = "SMARTCARD_NO_CARD";
    return nullptr;
}

// Expects a session already opened on `slot` through this module, and becomes responsible for
// closing it. The module is held by shared pointer because slot_event_waiter() gives out further
// owners.
Pkcs11Token::Pkcs11Token(std::shared_ptr<Pkcs11Module> module, CK_SLOT_ID slot, CK_SESSION_HANDLE session)
    : m_module(std::move(module)), m_slot(slot), m_session(session)
{
}

// The session is closed while the module is still initialised. If nobody else holds the module,
// finalising is left to its own destructor, which runs when m_module is released after this body.
Pkcs11Token::~Pkcs11Token()
{
    std::lock_guard<std::mutex> lock(m_session_mutex);
    // Closing the last session also logs the user out of the token.
    if (!m_session_closed)
        CARD_CALL(*m_module, C_CloseSession, m_session);
    // A removal watch may be waiting for a slot event with the module: the
    // module's end is the standard's one way to end that wait, so that the
    // watch lets go of the module now rather than at the card's next event.
    if (m_module.use_count() > 1)
        m_module->finalize();
}

// May be called more than once; later calls find the session closed and return. It waits for a
// login, listing or signature that holds the mutex.
void Pkcs11Token::log_out()
{
    std::lock_guard<std::mutex> lock(m_session_mutex);
    if (m_session_closed)
        return;
    // The login belongs to the token, not to the session: another session of
    // this process (a token object still held elsewhere) would keep it.
    const CK_RV result = CARD_CALL(*m_module, C_Logout, m_session);
    // A token that was not logged in is already in the wanted state, so that answer is not logged
    // as a failure.
    if (result != CKR_OK && result != CKR_USER_NOT_LOGGED_IN)
        log_failure("C_Logout", result);
    // Done whatever C_Logout answered, since closing the process's last session with the token
    // also ends the login.
    CARD_CALL(*m_module, C_CloseSession, m_session);
    // Keeps the destructor from closing the handle a second time, makes a login that was waiting
    // for the mutex give up, and tells present() not to question the session.
    m_session_closed = true;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: logged out");
}

// Reads the flags afresh each time, because the PIN state changes with each attempt. It goes by
// slot, so it works without the session mutex. login() and refused_login() take an empty result as
// a card that is gone.
std::optional<CK_FLAGS> Pkcs11Token::token_flags()
{
    CK_TOKEN_INFO token_info{};
    if (CARD_CALL(*m_module, C_GetTokenInfo, m_slot, &token_info) != CKR_OK)
        return std::nullopt;
    return token_info.flags;
}

// When the token does not answer, the description is returned with its initial values, so a caller
// cannot tell that case by an error code.
SmartcardTokenInfo Pkcs11Token::info()
{
    SmartcardTokenInfo described;
    CK_TOKEN_INFO token_info{};
    const CK_RV result = CARD_CALL(*m_module, C_GetTokenInfo, m_slot, &token_info);
    if (result != CKR_OK) {
        log_failure("C_GetTokenInfo", result);
        return described;
    }
    const std::string label = padded_text(token_info.label, sizeof token_info.label);
    described.label = display_safe_text(label);
    described.card_key = display_safe_text(label + "/" + padded_text(token_info.serialNumber, sizeof token_info.serialNumber));
    described.pin_pad = (token_info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    described.final_try = (token_info.flags & CKF_USER_PIN_FINAL_TRY) != 0;
    described.count_low = (token_info.flags & CKF_USER_PIN_COUNT_LOW) != 0;
    described.locked = (token_info.flags & CKF_USER_PIN_LOCKED) != 0;
    return described;
}

// An empty `pin` means entry on the reader's own keypad and is accepted just for readers that have
// one. The mutex is held while the module waits for the PIN, which is why present() merely tries
// to take it.
SmartcardLoginResult Pkcs11Token::login(const SecretString& pin)
{
    const std::optional<CK_FLAGS> flags = token_flags();
    if (!flags)
        return SmartcardLoginResult::TokenGone;
    const bool pin_pad = (*flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    if (pin.empty() && !pin_pad)
        return SmartcardLoginResult::InvalidPin;  // an attempt of the card is not spent on nothing

    CK_RV result;
    {
        std::lock_guard<std::mutex> lock(m_session_mutex);
        // Logged out while the flags were read: the sign-in was given up.
        if (m_session_closed)
            return SmartcardLoginResult::Failed;
        if (pin.empty()) {
            // The reader asks for the PIN on its own keypad.
            result = CARD_CALL(*m_module, C_Login, m_session, CKU_USER, nullptr, 0);
        } else {
            // The module reads the PIN where it is; PKCS#11 only lacks the const.
            auto* typed = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
            result = CARD_CALL(*m_module, C_Login, m_session, CKU_USER, typed, pin.size());
        }
    }
    // The login state is shared by all sessions of this process with the token, so one made
    // through another session counts as unlocked here too.
    if (result == CKR_OK || result == CKR_USER_ALREADY_LOGGED_IN) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: unlocked");
        return SmartcardLoginResult::Unlocked;
    }
    // Called after the mutex is released; the flags it reads go by slot and need no session.
    return refused_login(result);
}

// Sorts the refusal from the general to the particular: first a lost card, then answers that speak
// for themselves, and last a wrong PIN, where the token's flags decide how serious it is.
SmartcardLoginResult Pkcs11Token::refused_login(CK_RV result)
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: login refused (0x%lx)",
               static_cast<unsigned long>(result));
    if (token_gone(result))
        return SmartcardLoginResult::TokenGone;
    if (result == CKR_PIN_LOCKED)
        return SmartcardLoginResult::Locked;
    if (result == CKR_PIN_EXPIRED)
        return SmartcardLoginResult::PinExpired;
    // Other codes end here without a look at the counters. An entry cancelled at the keypad
    // (CKR_FUNCTION_CANCELED), for example, is reported as Failed and not as a wrong PIN.
    if (result != CKR_PIN_INCORRECT && result != CKR_PIN_INVALID && result != CKR_PIN_LEN_RANGE)
        return SmartcardLoginResult::Failed;
    // What is left of the attempts, as the token itself counts them.
    const std::optional<CK_FLAGS> flags = token_flags();
    if (!flags)
        return SmartcardLoginResult::TokenGone;
    // A module may answer CKR_PIN_INCORRECT to the very attempt that used up the last try. The
    // flag, read after that attempt, then turns the result into Locked.
    if (*flags & CKF_USER_PIN_LOCKED)
        return SmartcardLoginResult::Locked;
    if (*flags & CKF_USER_PIN_FINAL_TRY)
        return SmartcardLoginResult::LastChance;
    return SmartcardLoginResult::InvalidPin;
}

// The caller must hold m_session_mutex, since a session can run one search at a time. Returns at
// most `limit` handles and sets `more` when there were others. If a later batch fails, the handles
// found before it are still returned.
std::vector<CK_OBJECT_HANDLE> Pkcs11Token::find_objects(CK_ATTRIBUTE* pattern, CK_ULONG pattern_size,
                                                        std::size_t limit, bool& more)
{
    std::vector<CK_OBJECT_HANDLE> found;
    more = false;
    CK_RV result = CARD_CALL(*m_module, C_FindObjectsInit, m_session, pattern, pattern_size);
    if (result != CKR_OK) {
        log_failure("C_FindObjectsInit", result);
        return found;
    }
    CK_OBJECT_HANDLE batch[kFindBatch] = {};
    // Goes on until one more than `limit` is found or the module has no more. With a limit of 32,
    // a full first batch gives 32 and another is asked for: none leaves `more` false, while 5 make
    // 37, which sets `more` and is cut back to 32.
    while (found.size() <= limit) {
        CK_ULONG count = 0;
        result = CARD_CALL(*m_module, C_FindObjects, m_session, batch, kFindBatch, &count);
        if (result != CKR_OK) {
            log_failure("C_FindObjects", result);
            break;
        }
        if (count > kFindBatch) {
            // It cannot have written more than the room it had; what it
            // claims beyond that is no object, and the listing is not believed.
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_SUSPICIOUS,
                       "Smart card: C_FindObjects reported %lu objects into room for %lu; the search is dropped",
                       static_cast<unsigned long>(count), static_cast<unsigned long>(kFindBatch));
            found.clear();
            break;
        }
        // Zero handles is the standard's sign for the end. A batch that is merely short does not
        // end the search.
        if (count == 0)
            break;
        found.insert(found.end(), batch, batch + count);
    }
    // Runs after each way out of the loop, errors included. A search left open would make the next
    // C_FindObjectsInit on this session fail with CKR_OPERATION_ACTIVE.
    CARD_CALL(*m_module, C_FindObjectsFinal, m_session);
    if (found.size() > limit) {
        more = true;
        found.resize(limit);
    }
    return found;
}

// Reads one attribute in two steps, its length and then its bytes. The caller holds
// m_session_mutex. An attribute that is absent, withheld or longer than `limit` gives no value,
// while one of zero length gives an empty vector.
std::optional<std::vector<unsigned char>> Pkcs11Token::attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                                                 std::size_t limit)
{
    CK_ATTRIBUTE asked{type, nullptr, 0};
    // With a null pValue the module fills in just the length. It is held against `limit` before
    // memory is taken for it.
    if (CARD_CALL(*m_module, C_GetAttributeValue, m_session, object, &asked, 1) != CKR_OK ||
        asked.ulValueLen == CK_UNAVAILABLE_INFORMATION || asked.ulValueLen > limit)
        return std::nullopt;
    std::vector<unsigned char> value(asked.ulValueLen);
    asked.pValue = value.data();
    if (CARD_CALL(*m_module, C_GetAttributeValue, m_session, object, &asked, 1) != CKR_OK)
        return std::nullopt;
    if (asked.ulValueLen > value.size()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_SUSPICIOUS,
                   "Smart card: an attribute of %zu bytes came back as %lu bytes; it is not used", value.size(),
                   static_cast<unsigned long>(asked.ulValueLen));
        return std::nullopt;
    }
    // The second answer may be shorter than the announced length; the unused tail is dropped.
    value.resize(asked.ulValueLen);
    return value;
}

// By PKCS#11 convention a certificate and its private key carry the same CKA_ID, which is the link
// followed here. Private objects stay hidden until the user has logged in, so before login() such
// a key is not found. A failed search also gives no key.
std::optional<CK_OBJECT_HANDLE> Pkcs11Token::private_key(const std::vector<unsigned char>& id)
{
    CK_OBJECT_CLASS key_class = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &key_class, sizeof key_class},
        {CKA_ID, const_cast<unsigned char*>(id.data()), id.size()},
    };
    bool more = false;
    // One key is enough, so the limit is 1 and `more` is not looked at. If several keys share the
    // id, the first one the module lists is used.
    const std::vector<CK_OBJECT_HANDLE> keys = find_objects(pattern, 2, 1, more);
    if (keys.empty())
        return std::nullopt;
    return keys.front();
}

// Holds the mutex for the whole listing, because each certificate costs several calls on the same
// session. A signature asked for meanwhile waits until the list is done.
std::vector<SmartcardCertificate> Pkcs11Token::certificates_with_keys()
{
    std::lock_guard<std::mutex> lock(m_session_mutex);
    CK_OBJECT_CLASS certificate_class = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificate_type = CKC_X_509;
    CK_ATTRIBUTE pattern[] = {
        {CKA_CLASS, &certificate_class, sizeof certificate_class},
        {CKA_CERTIFICATE_TYPE, &certificate_type, sizeof certificate_type},
    };
    bool more = false;
    // The handles are collected and the search closed before the loop below, since private_key()
    // starts a search of its own on the same session. The limit counts certificates found, whether
    // or not they have a key.
    const std::vector<CK_OBJECT_HANDLE> objects = find_objects(pattern, 2, kMaxCertificates, more);
    if (more)
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_NO_ROOM,
                   "Smart card: more than %zu certificates on the token; the others are skipped", kMaxCertificates);

    std::vector<SmartcardCertificate> usable;
    std::size_t unreadable = 0;
    for (CK_OBJECT_HANDLE object : objects) {
        const auto id = attribute(object, CKA_ID, kMaxIdBytes);
        const auto der = attribute(object, CKA_VALUE, kMaxCertificateBytes);
        std::optional<SmartcardCertificate> described;
        // Without an id there is nothing to match a key with, so such a certificate counts as
        // unreadable even if its DER is sound.
        if (id && der && !id->empty())
            described = describe_certificate(*id, *der);
        if (!described) {
            ++unreadable;
            continue;
        }
        // A certificate without a key is left out but not counted as unreadable. With 5 objects, 1
        // of them unreadable and 3 with a key, the last log line says 3 of 5.
        if (private_key(described->id))
            usable.push_back(std::move(*described));
    }
    if (unreadable > 0)
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "Smart card: %zu certificates skipped (no id, too large or not X.509 DER)", unreadable);
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, 0, "Smart card: %zu of %zu certificates have a private key",
               usable.size(), objects.size());
    return usable;
}

namespace {

// Room for the r||s of any curve a card holds (P-521: 2 x 66 bytes).
const std::size_t kMaxRawEcdsaBytes = 2 * 66;

const char* scheme_name(SmartcardSignature scheme)
{
    switch (scheme) {
    case SmartcardSignature::RsaPkcs1: return "RSA PKCS#1 v1.5";
    case SmartcardSignature::RsaRaw: return "raw RSA (for PSS)";
    case SmartcardSignature::Ecdsa: return "ECDSA";
    }
    // The switch has no default, so compilers can warn when a new scheme lacks a name; a value
    // outside the enumeration ends up here.
    return "unknown";
}

}  // namespace

// `signature_length` holds the room in `signature` on entry and the bytes written on success; on
// failure it keeps its value. The input is prepared before the lock is taken, so an unusable one
// costs no call to the card.
bool Pkcs11Token::sign(const std::vector<unsigned char>& key_id, SmartcardSignature scheme, const unsigned char* input,
                       unsigned int input_length, unsigned char* signature, unsigned int* signature_length)
{
    if (input == nullptr || signature == nullptr || signature_length == nullptr)
        return false;
    std::vector<unsigned char> data;
    // With CKM_RSA_PKCS the token adds the PKCS#1 v1.5 padding but does not hash, so the input has
    // to be complete up to that step.
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    switch (scheme) {
    case SmartcardSignature::RsaPkcs1:
        data = pkcs1_signing_input(input, input_length);
        break;
    case SmartcardSignature::RsaRaw:
        // The plain RSA operation: the token adds no padding, so the caller's input must already
        // be padded.
        mechanism.mechanism = CKM_RSA_X_509;
        data.assign(input, input + input_length);
        break;
    case SmartcardSignature::Ecdsa:
        // CKM_ECDSA does not hash either: the input is the digest itself.
        mechanism.mechanism = CKM_ECDSA;
        data.assign(input, input + input_length);
        break;
    }
    // Also catches an empty input and a scheme that matched no case, both of which leave `data`
    // empty.
    if (data.empty()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_INVALID_PARAM,
                   "Smart card: no %s signature for an input of %u bytes", scheme_name(scheme), input_length);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_session_mutex);
    // Looked up again for each signature, so no object handle has to be kept valid between calls.
    const std::optional<CK_OBJECT_HANDLE> key = private_key(key_id);
    if (!key) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: the certificate's key is not on the token");
        return false;
    }
    CK_RV result = CARD_CALL(*m_module, C_SignInit, m_session, &mechanism, *key);
    if (result != CKR_OK) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: the card does not sign %s",
                   scheme_name(scheme));
        log_failure("C_SignInit", result);
        return false;
    }
    // The card's r||s is turned into DER after the call; RSA lands in place.
    std::vector<unsigned char> raw_ecdsa(scheme == SmartcardSignature::Ecdsa ? kMaxRawEcdsaBytes : 0);
    // An empty raw_ecdsa marks RSA from here on. ECDSA goes to the separate buffer because the
    // card's form and the DER form differ in length.
    unsigned char* out = raw_ecdsa.empty() ? signature : raw_ecdsa.data();
    CK_ULONG room = raw_ecdsa.empty() ? *signature_length : raw_ecdsa.size();
    // C_Sign overwrites `length` with its own count; `room` keeps the true size for the check
    // below.
    CK_ULONG length = room;
    result = CARD_CALL(*m_module, C_Sign, m_session, data.data(), data.size(), out, &length);
    if (result == CKR_BUFFER_TOO_SMALL && length <= kMaxCertificateBytes) {
        // The operation stays open until a signature is taken; it is taken and dropped.
        std::vector<unsigned char> unwanted(length);
        // The outcome of this call is not looked at: `result` still holds CKR_BUFFER_TOO_SMALL, so
        // the method reports failure below. Without it, the next C_SignInit on the session would
        // be refused because a signature is still in progress.
        CARD_CALL(*m_module, C_Sign, m_session, data.data(), data.size(), unwanted.data(), &length);
    }
    if (result != CKR_OK) {
        log_failure("C_Sign", result);
        return false;
    }
    // Must come before the bytes are used: a length beyond the room would make the DER conversion
    // read past raw_ecdsa.
    if (length > room) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_SUSPICIOUS,
                   "Smart card: C_Sign reported a signature of %lu bytes into room for %lu; it is not used",
                   static_cast<unsigned long>(length), static_cast<unsigned long>(room));
        return false;
    }
    if (raw_ecdsa.empty()) {
        *signature_length = static_cast<unsigned int>(length);
        return true;
    }
    const std::vector<unsigned char> der = ecdsa_der_from_card(raw_ecdsa.data(), length);
    // DER adds headers and sometimes a leading zero per number, so it can outgrow the raw form: a
    // P-256 signature of 64 bytes may take 72. The caller's room is therefore checked here, before
    // the copy.
    if (der.empty() || der.size() > *signature_length) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "Smart card: an ECDSA signature of %lu bytes is not two numbers of equal length",
                   static_cast<unsigned long>(length));
        return false;
    }
    std::copy(der.begin(), der.end(), signature);
    *signature_length = static_cast<unsigned int>(der.size());
    return true;
}

// Looks at the slot first and then at the session, since a filled slot alone does not show that it
// is still the same insertion.
bool Pkcs11Token::present()
{
    CK_SLOT_INFO slot_info{};
    if (CARD_CALL(*m_module, C_GetSlotInfo, m_slot, &slot_info) != CKR_OK || (slot_info.flags & CKF_TOKEN_PRESENT) == 0)
        return false;
    // A card pulled and put back between two looks is another insertion: the
    // session of the first is void. Asked only when no login or signature
    // holds the session, so that this never waits on the card.
    std::unique_lock<std::mutex> lock(m_session_mutex, std::try_to_lock);
    // Somebody is using the session right now; the slot has just reported a card, and that is
    // taken as the answer.
    if (!lock.owns_lock())
        return true;
    // A session we closed ourselves (the sign-in let the card go) says
    // nothing about the reader: the card is still in it.
    if (m_session_closed)
        return true;
    CK_SESSION_INFO session_info{};
    // The return code alone matters, not the session information. An error outside token_gone()'s
    // list still counts as present, so an unrelated failure is not taken for a removal.
    return !token_gone(CARD_CALL(*m_module, C_GetSessionInfo, m_session, &session_info));
}

// The returned function owns a share of the module and holds no pointer to this object, so it can
// outlive the token. That share is what the destructor sees in use_count() when it finalises the
// module to end a wait.
std::function<SlotEventWait()> Pkcs11Token::slot_event_waiter()
{
    std::shared_ptr<Pkcs11Module> module = m_module;
    return [module] {
        CK_SLOT_ID slot = 0;
        // Flags of 0 make the call block until something happens, and no mutex is held meanwhile.
        // The event may come from any slot and the slot number is not passed on, so the caller has
        // to check for itself whether its card is still there.
        const CK_RV result = CARD_CALL(*module, C_WaitForSlotEvent, CK_FLAGS(0), &slot, nullptr);
        if (result == CKR_OK)
            return SlotEventWait::Event;
        // Comes from the module itself or from call() when the entry is empty; it is kept apart
        // from Failed because waiting again would not help.
        if (result == CKR_FUNCTION_NOT_SUPPORTED)
            return SlotEventWait::Unsupported;
        log_failure("C_WaitForSlotEvent", result);
        return SlotEventWait::Failed;
    };
}
