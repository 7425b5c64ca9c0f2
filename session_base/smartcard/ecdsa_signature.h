#pragma once

#include <cstddef>
#include <vector>

// A card's ECDSA signature (CKM_ECDSA gives r and s as two big-endian
// numbers of equal length, one after the other) as the DER ECDSA-Sig-Value
// TLS carries. Empty when the length is odd, zero or more than P-521 needs.
std::vector<unsigned char> ecdsa_der_from_card(const unsigned char* r_and_s, std::size_t length);
