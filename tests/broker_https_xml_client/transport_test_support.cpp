/*
 * Shared helpers for the transport tests: log capture, files, trust set-up, blocking wrappers
 * around the client's callbacks, revocation lists, and a plain OpenSSL client to compare verdicts
 * with. The trust helpers work through SSL_CERT_FILE and SSL_CERT_DIR, which are process-wide, so
 * trust must be in place before a context reads it. The log lines are process-wide too, behind one
 * mutex, while the connect and post wrappers keep their state in a local outcome.
 */
#include "tests/broker_https_xml_client/transport_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "tests/fixtures/tls/test_certs.h"

namespace transport_test {
namespace {

std::mutex g_log_mutex;
// Global because the log function is a plain function pointer with no object behind it. Two
// captures alive at once would share these lines, and the first to end would stop both.
std::vector<std::string> g_log_lines;

}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // Cleared before the hook goes in, so a capture starts without the lines of an earlier one.
    g_log_lines.clear();
    set_broker_log_function(&LogCapture::hook);
}

LogCapture::~LogCapture()
{
    set_broker_log_function(nullptr);
}

void LogCapture::hook(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args)
{
    // vsnprintf cuts a longer message at 8191 characters and still terminates it.
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.emplace_back(buffer);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log_lines;
}

std::string LogCapture::joined() const
{
    std::string text;
    for (auto const& line : lines())
        text += line + "\n";
    return text;
}

// Searches the joined text, so a match may run across lines if it includes the newline between
// them.
bool LogCapture::contains(std::string const& text) const
{
    return joined().find(text) != std::string::npos;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_file(std::string const& path, std::string const& content)
{
    std::ofstream file(path, std::ios::binary);
    file << content;
}

void trust_test_ca()
{
    // Lives until the test process ends, and goes with it.
    static TempDir folder;
    // The static initializer runs once per process, so later calls do not overwrite the variables
    // a test has changed since. The CA is found through the file; "ca.pem" is not a hashed name,
    // so the folder lookup does not match it.
    static const bool trusted = [] {
        write_file(folder.file("ca.pem"), halv_test::test_pki().ca.cert_pem());
        ::setenv("SSL_CERT_FILE", folder.file("ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
        return true;
    }();
    (void)trusted;
}

std::unique_ptr<HttpsXmlClient> make_client(std::string const& store_folder, std::chrono::milliseconds post_second)
{
    trust_test_ca();
    HttpsXmlClient::Options options;
    options.cert_store_folder = store_folder;
    options.post_second = post_second;
    return std::make_unique<HttpsXmlClient>(options);
}

// The callback writes to a local by reference, so it has to run inside update(true), before this
// returns. calls lets a test tell a callback that did not come (0) or came twice (2) from the
// single one it expects.
ConnectOutcome connect_and_wait(IHttpsXmlClient& client, std::string const& url, Security::Modes mode,
                                IHttpsXmlClient::ConnectTimeout timeout)
{
    ConnectOutcome outcome;
    client.connect(url, mode, [&](IHttpsXmlClient::ConnectResult r) {
        ++outcome.calls;
        outcome.result = r;
    }, timeout, "443");
    client.update(true);
    return outcome;
}

// Works as connect_and_wait does; note that the client takes the path before the XML.
PostOutcome post_and_wait(IHttpsXmlClient& client, std::string const& xml, int timeout_seconds, std::string const& path)
{
    PostOutcome outcome;
    client.http_post_with_xml_path(path, xml, [&](IHttpsXmlClient::PostResult r) {
        ++outcome.calls;
        outcome.result = r;
    }, timeout_seconds);
    client.update(true);
    return outcome;
}

PostOutcome post_repeatable_and_wait(IHttpsXmlClient& client, std::string const& xml, int timeout_seconds,
                                     std::string const& path)
{
    PostOutcome outcome;
    client.http_post_repeatable(path, xml, [&](IHttpsXmlClient::PostResult r) {
        ++outcome.calls;
        outcome.result = r;
    }, timeout_seconds);
    client.update(true);
    return outcome;
}

Crl list_revoking_the_leaf()
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    Crl crl(X509_CRL_new(), X509_CRL_free);
    X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(pki.intermediate.cert.get()));
    // A null base time means now: the list is valid from an hour ago until a day ahead, so it is
    // current when checked.
    std::unique_ptr<ASN1_TIME, void (*)(ASN1_TIME*)> last(X509_time_adj_ex(nullptr, 0, -3600, nullptr), ASN1_TIME_free);
    std::unique_ptr<ASN1_TIME, void (*)(ASN1_TIME*)> next(X509_time_adj_ex(nullptr, 1, 0, nullptr), ASN1_TIME_free);
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    X509_REVOKED* entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(pki.leaf.cert.get()));
    X509_REVOKED_set_revocationDate(entry, last.get());
    // The list takes ownership of the entry here, so it is not freed separately. The serial number
    // and date set above were copied into it.
    X509_CRL_add0_revoked(crl.get(), entry);
    X509_CRL_sort(crl.get());
    // Signing comes last, since the signature covers the sorted entries and dates; a change after
    // it would make the list fail verification.
    X509_CRL_sign(crl.get(), pki.intermediate.key.get(), EVP_sha256());
    return crl;
}

std::string pem_of(X509_CRL* list)
{
    std::unique_ptr<BIO, int (*)(BIO*)> pem(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509_CRL(pem.get(), list);
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem.get(), &data);
    // The data belongs to the BIO and has no terminator, so it is copied by size before the BIO is
    // freed.
    return std::string(data, static_cast<size_t>(size));
}

// Zero-padded to eight hex digits, as OpenSSL's folder lookup expects: 0x1a2b becomes "00001a2b".
// The caller adds the suffix, such as ".0" for a certificate or ".r0" for a list.
std::string hash_of(const X509_NAME* name)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", X509_NAME_hash_ex(name, nullptr, nullptr, nullptr));
    return text;
}

namespace {

// Throws when no connection can be made, so a server that is not listening does not pass for a
// refused certificate. The caller closes the descriptor.
int connect_to_loopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("fresh OpenSSL client: cannot connect to 127.0.0.1");
    return fd;
}

}  // namespace

FreshVerdict fresh_openssl_verdict(uint16_t port, std::string const& host)
{
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    // Reads the trust named by the environment anew on each call, so files changed between two
    // calls count.
    SSL_CTX_set_default_verify_paths(context.get());
    X509_STORE_set_flags(SSL_CTX_get_cert_store(context.get()), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    // Checking the whole chain reports an error for each issuer with no list. That one error is
    // let through, while a revoked certificate or any other error still ends the handshake.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, [](int ok, X509_STORE_CTX* store) {
        return ok || X509_STORE_CTX_get_error(store) == X509_V_ERR_UNABLE_TO_GET_CRL ? 1 : 0;
    });
    // A session of its own only: nothing is kept between two calls.
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    std::unique_ptr<SSL, void (*)(SSL*)> ssl(SSL_new(context.get()), SSL_free);
    unsigned char address[16];
    // An IPv4 address is matched against the certificate's IP entries and sent without SNI, which
    // carries host names only.
    if (inet_pton(AF_INET, host.c_str(), address) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl.get(), host.c_str());
        SSL_set1_host(ssl.get(), host.c_str());
    }
    const int fd = connect_to_loopback(port);
    SSL_set_fd(ssl.get(), fd);
    FreshVerdict verdict;
    verdict.accepted = SSL_connect(ssl.get()) == 1;
    // The text comes from the certificate check alone, so a handshake that failed for another
    // reason gives "ok" here.
    if (verdict.accepted)
        SSL_shutdown(ssl.get());
    else
        verdict.problem = X509_verify_cert_error_string(SSL_get_verify_result(ssl.get()));
    ERR_clear_error();
    ssl.reset();
    ::close(fd);
    return verdict;
}

// Gives an empty name when there is no document or it has no nodes, so a test can compare without
// checking for null first.
std::string root_name(IHttpsXmlClient::PostResult const& result)
{
    if (!result.document || result.document->first_node() == nullptr)
        return "";
    return result.document->first_node()->name();
}

}  // namespace transport_test
