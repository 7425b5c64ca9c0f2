/*
 * Keeps a map from broker host to certificate digest in memory and moves it to and from a text
 * archive. load parses the whole file through ArchiveReader, and store writes the map back with
 * archive_text, whose token order must match what load expects. Adding, checking and purging touch
 * only the map, so changes last beyond the process only after store. Parse errors travel as
 * ArchiveError and end inside load, which reports them on stderr and returns false.
 */
#include "broker_client_utils/certificate_store.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "broker_client_utils/replace_file.h"

namespace Security {
namespace {

// The file is the text archive that older clients wrote and read; its layout is
// fixed here token by token so that it stays at archive version 9 whatever the
// serialization library of the day would write.
const char* const kSignature = "serialization::archive";
const unsigned kArchiveVersion = 9;
// These limits stop a damaged length or count before it is used to cut text or fill the map.
const size_t kMaxHostLength = 4096;
const unsigned long kMaxEntries = 100000;

struct ArchiveError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ArchiveReader {
public:
    explicit ArchiveReader(std::string text) : m_text(std::move(text)) {}

    // Skips blanks, then reads decimal digits and leaves the position on the first character after
    // them. The limit is checked after each digit, so with a limit of 255 the token "256" throws
    // on its last digit.
    unsigned long number(unsigned long limit)
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        if (m_pos >= m_text.size() || !std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
            throw ArchiveError("input stream error");
        unsigned long value = 0;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            value = value * 10 + static_cast<unsigned long>(m_text[m_pos++] - '0');
            if (value > limit)
                throw ArchiveError("input stream error");
        }
        return value;
    }

    std::string text(size_t limit)
    {
        const size_t length = number(limit);
        if (m_pos >= m_text.size())
            throw ArchiveError("input stream error");
        ++m_pos;  // exactly one separator: a host name may start with a blank
        // m_pos is at most the size here, so the subtraction cannot wrap, whereas adding length to
        // m_pos might.
        if (m_text.size() - m_pos < length)
            throw ArchiveError("input stream error");
        std::string value = m_text.substr(m_pos, length);
        m_pos += length;
        return value;
    }

private:
    std::string m_text;
    size_t m_pos = 0;
};

void read_class_info(ArchiveReader& in)
{
    in.number(1);  // tracking flag
    if (in.number(~0ul) > 0)
        throw ArchiveError("unsupported class version");
}

certificate_store::SHA_cert_hash read_hash(ArchiveReader& in)
{
    certificate_store::SHA_cert_hash hash;
    hash.accepted = static_cast<uint32_t>(in.number(0xffffffffu));
    hash.length = static_cast<uint32_t>(in.number(0xffffffffu));
    // check_certificate compares this many bytes of the digest, so a larger length would read past
    // the buffer.
    if (hash.length > certificate_store::DIGEST_BUFFER_SIZE)
        throw ArchiveError("invalid digest length");
    // The element count is stored apart from the digest length: archive_text writes 64 elements
    // even for a 20-byte SHA-1. With a smaller count the rest of the buffer stays zero.
    const unsigned long count = in.number(~0ul);
    if (count > certificate_store::DIGEST_BUFFER_SIZE)
        throw ArchiveError("array size too short");
    for (unsigned long i = 0; i < count; ++i)
        hash.digest[i] = static_cast<unsigned char>(in.number(255));
    return hash;
}

std::string archive_text(certificate_store::cert_map_impl const& hosts)
{
    std::ostringstream out;
    // Gives "22 serialization::archive 9 0 1 0". After the version come the class id, tracking
    // flag and class version of the map; the next line holds object id, entry count and item
    // version.
    out << std::strlen(kSignature) << ' ' << kSignature << ' ' << kArchiveVersion << " 0 1 0\n";
    out << "0 " << hosts.size() << " 0";
    bool first = true;
    for (auto const& entry : hosts) {
        // Class information goes out only with the first entry, once for the pair and once for the
        // hash; load reads it back at i == 0.
        if (first)
            out << " 0 0";
        out << ' ' << entry.first.size() << ' ' << entry.first;
        if (first)
            out << " 0 0";
        out << ' ' << entry.second.accepted << ' ' << entry.second.length << ' ' << int(certificate_store::DIGEST_BUFFER_SIZE);
        // Converted to unsigned because a stream would print an unsigned char as a character, not
        // as a number.
        for (unsigned char byte : entry.second.digest)
            out << ' ' << unsigned(byte);
        first = false;
    }
    out << '\n';
    return out.str();
}

bool sha1_of(x509_st* cert, certificate_store::SHA_cert_hash& hash)
{
    unsigned int length = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha1(), hash.digest, &length) != 1)
        return false;
    hash.length = length;
    return true;
}

}  // namespace

certificate_store::certificate_store() : m_hosts(new cert_map_impl) {}

certificate_store::~certificate_store() = default;

void certificate_store::set_store_location(const std::string& folder)
{
    m_store_path = folder + "/.cert_store";
}

// The folder that was set wins, then HOME, then the working directory. The path is worked out on
// each call, so a new location applies from the next load or store.
std::string certificate_store::get_cert_store_pathname() const
{
    if (!m_store_path.empty())
        return m_store_path;
    if (const char* home = std::getenv("HOME"))
        return std::string(home) + "/.cert_store";
    return ".cert_store";
}

bool certificate_store::load()
{
    // No store yet is how every user starts: nothing is wrong, so nothing is
    // said. A store that is there but cannot be read is reported below.
    std::error_code error;
    if (!std::filesystem::exists(get_cert_store_pathname(), error) && !error)
        return false;
    std::ifstream file(get_cert_store_pathname(), std::ios::binary);
    std::ostringstream content;
    if (file)
        content << file.rdbuf();
    if (!file || content.str().empty()) {
        // Said without an exception, whose first throw in a process costs
        // the unwinder's set-up.
        std::cerr << "Couldn't open cert store:input stream error" << std::endl;
        return false;
    }
    // Entries are read into a map of their own, so an error in the header leaves the current
    // entries untouched.
    std::unique_ptr<cert_map_impl> hosts;
    try {
        ArchiveReader in(content.str());
        if (in.text(64) != kSignature)
            throw ArchiveError("invalid signature");
        const unsigned long version = in.number(~0ul);
        if (version > kArchiveVersion)
            throw ArchiveError("unsupported version");
        in.number(~0ul);  // class id of the host map
        read_class_info(in);
        in.number(~0ul);  // object id
        const unsigned long count = in.number(kMaxEntries);
        if (version > 3)
            in.number(~0ul);  // item version
        hosts.reset(new cert_map_impl);
        for (unsigned long i = 0; i < count; ++i) {
            if (i == 0)
                read_class_info(in);
            std::string host = in.text(kMaxHostLength);
            if (i == 0)
                read_class_info(in);
            SHA_cert_hash hash = read_hash(in);
            hosts->emplace(std::move(host), hash);  // a repeated host keeps its first entry
        }
        m_hosts = std::move(hosts);
        return true;
    } catch (const ArchiveError& e) {
        // An error among the entries keeps those read so far: a file cut off in its third entry
        // replaces the map with the first two, and the result is still false.
        if (hosts)
            m_hosts = std::move(hosts);
        std::cerr << "Couldn't open cert store:" << e.what() << std::endl;
        return false;
    }
}

bool certificate_store::store() const
{
    const bool ok = replace_file_contents(get_cert_store_pathname(), archive_text(*m_hosts));
    if (!ok)
        std::cerr << "Couldn't write to cert store:output stream error" << std::endl;
    return ok;
}

// Empties only the map; the file keeps its entries until store is called.
bool certificate_store::purge()
{
    m_hosts->clear();
    return true;
}

bool certificate_store::add_certificate(std::string host, x509_st* cert, bool accepted)
{
    SHA_cert_hash hash;
    if (!sha1_of(cert, hash))
        return false;
    hash.accepted = accepted ? 1 : 0;
    // emplace does not overwrite, so a host already known keeps its old digest and the result is
    // false, as it is when no digest could be made.
    return m_hosts->emplace(std::move(host), hash).second;
}

int certificate_store::check_certificate(std::string host, x509_st* cert) const
{
    auto found = m_hosts->find(host);
    if (found == m_hosts->end())
        return CERT_UNKNOWN_HOST;
    SHA_cert_hash hash;
    // The order matters: memcmp runs only once a digest exists and both lengths agree, so it stays
    // within both buffers.
    const bool same = sha1_of(cert, hash) && hash.length == found->second.length &&
                      std::memcmp(hash.digest, found->second.digest, hash.length) == 0;
    // CERT_SAME does not tell whether the certificate had been accepted; one recorded with
    // accepted == 0 gives it too. A null certificate for a known host ends in one of the two
    // "differs" results.
    if (same)
        return CERT_SAME;
    return found->second.accepted != 0 ? CERT_DIFFERS_FROM_ACCEPTED : CERT_DIFFERS_FROM_UNACCEPTED;
}

}  // namespace Security
