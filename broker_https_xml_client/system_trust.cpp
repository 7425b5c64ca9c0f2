#include "broker_https_xml_client/system_trust.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace {

enum class Wanted { Certificates, RevocationLists, Both };

// OpenSSL leaves errors of a failed read in the thread's queue, where a
// handshake under way would later take them for its own.
class ErrorMark {
public:
    ErrorMark() { ERR_set_mark(); }
    ~ErrorMark() { ERR_pop_to_mark(); }
    ErrorMark(ErrorMark const&) = delete;
    ErrorMark& operator=(ErrorMark const&) = delete;
};

void add_pem_file(X509_STORE* store, std::string const& path, Wanted wanted)
{
    std::unique_ptr<BIO, int (*)(BIO*)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
    if (!file)
        return;
    STACK_OF(X509_INFO)* items = PEM_X509_INFO_read_bio(file.get(), nullptr, nullptr, nullptr);
    if (!items)
        return;
    for (int i = 0; i < sk_X509_INFO_num(items); ++i) {
        const X509_INFO* item = sk_X509_INFO_value(items, i);
        if (item->x509 && wanted != Wanted::RevocationLists)
            X509_STORE_add_cert(store, item->x509);
        if (item->crl && wanted != Wanted::Certificates)
            X509_STORE_add_crl(store, item->crl);
    }
    sk_X509_INFO_pop_free(items, X509_INFO_free);
}

// A folder entry named as OpenSSL's rehash names them: the hash of the
// subject (of a certificate) or issuer (of a revocation list), then ".n" or
// ".rn". OpenSSL finds no other entry of a folder, so neither does this.
struct HashedName {
    unsigned long hash = 0;
    bool revocation_list = false;
    unsigned long number = 0;
};

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::optional<HashedName> parse_hashed_name(std::string const& name)
{
    if (name.size() < 10 || name[8] != '.')
        return std::nullopt;
    for (size_t i = 0; i < 8; ++i)
        if (!is_hex_digit(name[i]))
            return std::nullopt;
    HashedName parsed;
    size_t digits = 9;
    if (name[digits] == 'r') {
        parsed.revocation_list = true;
        ++digits;
    }
    if (digits == name.size() || name.size() - digits > 9)
        return std::nullopt;
    for (size_t i = digits; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
    parsed.hash = std::stoul(name.substr(0, 8), nullptr, 16);
    parsed.number = std::stoul(name.substr(digits));
    return parsed;
}

}  // namespace

// The certificate files of the trust folders not read yet, by subject hash:
// read the first time a chain asks for an issuer of that name, then kept in
// the store, which may serve several threads.
class SystemTrust::FolderCertificates {
public:
    void add(unsigned long hash, size_t folder, unsigned long number, std::string path)
    {
        m_unread[hash][{folder, number}] = std::move(path);
    }

    void read_for(X509_STORE* store, const X509_NAME* name)
    {
        int ok = 0;
        const unsigned long hash = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
        if (!ok)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto files = m_unread.find(hash);
        if (files == m_unread.end())
            return;
        for (auto const& file : files->second)
            add_pem_file(store, file.second, Wanted::Certificates);
        m_unread.erase(files);
    }

private:
    std::mutex m_mutex;
    std::map<unsigned long, std::map<std::pair<size_t, unsigned long>, std::string>> m_unread;
};

namespace {

using FolderCertificates = SystemTrust::FolderCertificates;

int folder_certificates_index()
{
    static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Stands in for the store's look-ups: the issuer's folder files first go
// into memory, then the search runs in memory alone.
int get_issuer(X509** issuer, X509_STORE_CTX* ctx, X509* cert)
{
    X509_STORE* store = X509_STORE_CTX_get0_store(ctx);
    if (auto* folders = static_cast<FolderCertificates*>(X509_STORE_get_ex_data(store, folder_certificates_index()))) {
        const ErrorMark mark;
        folders->read_for(store, X509_get_issuer_name(cert));
    }
    return X509_STORE_CTX_get1_issuer(issuer, ctx, cert);
}

std::string default_location(const char* variable, const char* compiled_in)
{
    const char* value = std::getenv(variable);
    return value ? value : compiled_in;
}

// The folders of a list separated as OpenSSL separates them, each once.
std::vector<std::string> folder_list(std::string const& list)
{
    std::vector<std::string> folders;
    std::set<std::string> seen;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        std::string folder = list.substr(start, end - start);
        if (!folder.empty() && seen.insert(folder).second)
            folders.push_back(std::move(folder));
        start = end + 1;
    }
    return folders;
}

void index_folder(X509_STORE* store, std::string const& folder, size_t position, FolderCertificates& certificates)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::optional<HashedName> hashed = parse_hashed_name(name);
        if (!hashed)
            continue;
        if (hashed->revocation_list)
            add_pem_file(store, entry->path().string(), Wanted::RevocationLists);
        else
            certificates.add(hashed->hash, position, hashed->number, entry->path().string());
    }
}

}  // namespace

SystemTrust::Locations SystemTrust::default_locations()
{
    return {default_location(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
            default_location(X509_get_default_cert_dir_env(), X509_get_default_cert_dir())};
}

SystemTrust::SystemTrust(X509_STORE* store, Locations const& where)
    : m_store(store), m_folders(std::make_unique<FolderCertificates>())
{
    const ErrorMark mark;
    add_pem_file(store, where.file, Wanted::Both);
    const std::vector<std::string> folders = folder_list(where.folders);
    for (size_t i = 0; i < folders.size(); ++i)
        index_folder(store, folders[i], i, *m_folders);
    X509_STORE_set_ex_data(store, folder_certificates_index(), m_folders.get());
    X509_STORE_set_get_issuer(store, &get_issuer);
}

SystemTrust::~SystemTrust()
{
    X509_STORE_set_ex_data(m_store, folder_certificates_index(), nullptr);
}
