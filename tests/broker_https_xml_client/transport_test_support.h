#pragma once
// Helpers shared by the transport tests: a capturing broker log hook,
// temporary folders, trust in the run-time test CA, and blocking wrappers
// around connect and post.

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "broker_client_utils/broker_log.h"
#include "broker_https_xml_client/HttpsXmlClient.h"
#include "tests/fixtures/home/temporary_home.h"

namespace transport_test {

// Every line logged through the broker hook, formatted.
class LogCapture {
public:
    LogCapture();   // installs the hook and starts empty
    ~LogCapture();  // removes the hook
    std::vector<std::string> lines() const;
    std::string joined() const;
    bool contains(std::string const& text) const;

private:
    static void hook(eBROKER_LOG_CAT, eBROKER_LOG_SEVERITY, int, const char* format, va_list args);
};

class TempDir : public halv_test::TemporaryFolder {
public:
    TempDir() : TemporaryFolder("halv_transport_") {}
};

std::string read_file(std::string const& path);
void write_file(std::string const& path, std::string const& content);

// Points SSL_CERT_FILE at a file holding the test CA (once per process).
void trust_test_ca();

// Transport whose store lives in `store_folder` and whose post "second" is short.
std::unique_ptr<HttpsXmlClient> make_client(std::string const& store_folder,
                                            std::chrono::milliseconds post_second = std::chrono::milliseconds(1000));

struct ConnectOutcome {
    int calls = 0;
    IHttpsXmlClient::ConnectResult result;
};
// Connects and pumps the transport until no work is left.
ConnectOutcome connect_and_wait(IHttpsXmlClient& client, std::string const& url, Security::Modes mode,
                                IHttpsXmlClient::ConnectTimeout timeout = std::nullopt);

struct PostOutcome {
    int calls = 0;
    IHttpsXmlClient::PostResult result;
};
// A post that is to end by itself gets a limit no loaded machine reaches: a
// minute even with the shortest post "second" the tests use (50 ms). Only a
// test that wants the limit to end its post names one.
constexpr int kAmplePostSeconds = 1200;
PostOutcome post_and_wait(IHttpsXmlClient& client, std::string const& xml, int timeout_seconds = kAmplePostSeconds,
                          std::string const& path = "/vorix-broker/xml");

// The same through http_post_repeatable: a request its broker client marks
// as one that carries no secret and changes nothing at the broker.
PostOutcome post_repeatable_and_wait(IHttpsXmlClient& client, std::string const& xml,
                                     int timeout_seconds = kAmplePostSeconds,
                                     std::string const& path = "/vorix-broker/xml");

using Crl = std::unique_ptr<X509_CRL, void (*)(X509_CRL*)>;
// A revocation list the test PKI's intermediate CA signs, listing its leaf.
Crl list_revoking_the_leaf();
std::string pem_of(X509_CRL* list);
// The hash OpenSSL's folder look-up names the files of `name` by.
std::string hash_of(const X509_NAME* name);

// What a fresh OpenSSL client decides for the server on 127.0.0.1:`port`
// reached as `host`, verifying as the transport does: a new context that
// reads the default verification paths now, revocation checked for the
// whole chain with a missing list let pass, the host checked.
struct FreshVerdict {
    bool accepted = false;
    std::string problem;  // OpenSSL's text for why not
};
FreshVerdict fresh_openssl_verdict(uint16_t port, std::string const& host);

// Root element name of a parsed reply, "" when there is none.
std::string root_name(IHttpsXmlClient::PostResult const& result);

}  // namespace transport_test
