/*
 * Adapts a SmartcardToken to the transport's signing callback, translating the requested scheme on
 * each call.
 */
#include "session_base/smartcard/card_signing_handler.h"

SmartcardSignature card_signature_scheme(CardSignatureInput::Scheme scheme)
{
    switch (scheme) {
    case CardSignatureInput::Scheme::RsaRaw: return SmartcardSignature::RsaRaw;
    case CardSignatureInput::Scheme::Ecdsa: return SmartcardSignature::Ecdsa;
    case CardSignatureInput::Scheme::RsaPkcs1: break;
    }
    // Reached for RsaPkcs1 and for a value outside the enumerators; with no default label,
    // compilers can warn when a new scheme is left unhandled.
    return SmartcardSignature::RsaPkcs1;
}

RsaSigningHandler card_signing_handler(std::shared_ptr<SmartcardToken> token, std::vector<unsigned char> key_id)
{
    return [token = std::move(token), key_id = std::move(key_id)](const CardSignatureInput& input,
                                                                   unsigned char* signature,
                                                                   unsigned int* signature_length) -> int {
        // A null token yields 0, the same result as a failed signature.
        return token && token->sign(key_id, card_signature_scheme(input.scheme), input.data, input.length, signature,
                                    signature_length)
                   ? 1
                   : 0;
    };
}
