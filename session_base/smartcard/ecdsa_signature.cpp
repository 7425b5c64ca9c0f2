/*
 * Splits a card's raw signature into its two numbers, hands them to OpenSSL and returns its DER
 * encoding; any failure gives an empty vector.
 */
#include "session_base/smartcard/ecdsa_signature.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

namespace {

// r and s of P-521, the largest curve a card holds, in whole bytes.
const std::size_t kMaxCardSignatureBytes = 2 * 66;

}  // namespace

std::vector<unsigned char> ecdsa_der_from_card(const unsigned char* r_and_s, std::size_t length)
{
    if (r_and_s == nullptr || length == 0 || length % 2 != 0 || length > kMaxCardSignatureBytes)
        return {};
    // A 64-byte signature gives two 32-byte numbers, the second starting at offset 32.
    const int half = static_cast<int>(length / 2);
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM* r = BN_bin2bn(r_and_s, half, nullptr);
    BIGNUM* s = BN_bin2bn(r_and_s + half, half, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; on failure both are still
    // ours to free, and BN_free accepts null.
    if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    const int der_length = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (der_length <= 0)
        return {};
    std::vector<unsigned char> der(static_cast<std::size_t>(der_length));
    // The encoder advances the pointer it is given, so it gets a copy.
    unsigned char* out = der.data();
    if (i2d_ECDSA_SIG(signature.get(), &out) != der_length)
        return {};
    return der;
}
