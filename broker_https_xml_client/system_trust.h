#pragma once

#include <memory>
#include <string>

struct x509_store_st;

// The system's trust (OpenSSL's default verification paths: the certificate
// file and the hashed certificate folders, SSL_CERT_FILE and SSL_CERT_DIR
// when set) read into one store, to be consulted in memory from then on: the
// file's certificates and revocation lists, and the folders' revocation
// lists, at once; each folder is listed once, and a folder's certificates
// are read the first time a chain asks for an issuer of their name. The
// store then does no look-up on disk per verification: OpenSSL's own default
// paths would look for revocation lists in the folders for every
// certificate of every chain, listing the whole folder each time.
// A file or folder that is missing or unreadable adds nothing, as with
// OpenSSL's default paths.
class SystemTrust {
public:
    // Where the trust is: OpenSSL's certificate file and its list of
    // certificate folders (separated by ':').
    struct Locations {
        std::string file;
        std::string folders;
    };
    // OpenSSL's default locations, as the environment names them now.
    static Locations default_locations();

    // Reads the trust at `where` into `store`, which must have had none read
    // before and must outlive this object. Touches nothing but the store, so
    // it may run on a thread of its own while other stores are in use.
    SystemTrust(x509_store_st* store, Locations const& where);
    // The store keeps what was read and stops reading the folders.
    ~SystemTrust();
    SystemTrust(SystemTrust const&) = delete;
    SystemTrust& operator=(SystemTrust const&) = delete;

    class FolderCertificates;

private:
    x509_store_st* m_store;
    std::unique_ptr<FolderCertificates> m_folders;
};
