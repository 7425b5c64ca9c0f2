#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct x509_st;

namespace Security {

// Remembers, per broker host, the SHA-1 digest of the certificate recorded for
// it and whether that certificate had passed verification. Lives in the text
// archive file ".cert_store" (archive version 9).
class certificate_store {
public:
    enum { DIGEST_BUFFER_SIZE = 64 };

    struct SHA_cert_hash {
        uint32_t accepted = 0;
        uint32_t length = 0;
        unsigned char digest[DIGEST_BUFFER_SIZE] = {};
    };
    using cert_map_impl = std::map<std::string, SHA_cert_hash>;

    enum CheckResult {
        CERT_SAME = 1,
        CERT_DIFFERS_FROM_ACCEPTED = 2,
        CERT_DIFFERS_FROM_UNACCEPTED = 3,
        CERT_UNKNOWN_HOST = 4,
    };

    certificate_store();
    virtual ~certificate_store();

    void set_store_location(const std::string& folder);
    std::string get_cert_store_pathname() const;

    bool load();
    bool store() const;
    bool purge();

    // True when the host was new to the store; a host already there keeps
    // its entry.
    bool add_certificate(std::string host, x509_st* cert, bool accepted);
    int check_certificate(std::string host, x509_st* cert) const;

    const cert_map_impl& entries() const { return *m_hosts; }

private:
    std::unique_ptr<cert_map_impl> m_hosts;
    std::string m_store_path;
};

}  // namespace Security
