#pragma once

struct x509_store_st;

// Reads the system's trust (OpenSSL's default verification paths: the
// certificate file and the hashed certificate folders, SSL_CERT_FILE and
// SSL_CERT_DIR when set) into `store`, to be consulted in memory from then
// on: the file's certificates and revocation lists, and the folders'
// revocation lists, at once; each folder is listed once, and a folder's
// certificates are read the first time a chain asks for an issuer of their
// name. The store then does no look-up on disk per verification: OpenSSL's
// own default paths would look for revocation lists in the folders for
// every certificate of every chain, listing the whole folder each time.
// Call once per store, before its first verification; a file or folder that
// is missing or unreadable adds nothing, as with OpenSSL's default paths.
void load_system_trust(x509_store_st* store);
