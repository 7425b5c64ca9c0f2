#pragma once

#include <vector>

// The bytes a card signs with CKM_RSA_PKCS for a digest OpenSSL hands over:
// the DER DigestInfo of the hash its length names (20, 28, 32, 48 or 64
// bytes: SHA-1, SHA-224, SHA-256, SHA-384, SHA-512), or the 36 bytes of
// MD5 and SHA-1 as they are (TLS before 1.2 signs them raw). Empty for any
// other length.
std::vector<unsigned char> pkcs1_signing_input(const unsigned char* digest, unsigned int digest_length);
