/*
 * Tests the search for the certificate authorities that a TLS server names when it asks for a
 * client certificate. Most tests start a local server, make a finder through the C interface,
 * queue a search with find_async, drive it with run, and then read the error and the names from
 * the same handle. Results belong to the handle, so they are read after run and before the handle
 * is freed. The time-out test uses the C++ class directly, because it needs a short limit of its
 * own.
 */
#include "broker_client_tools/ClientCertificateFinderImpl.h"
#include "broker_client_tools/client_cert_finder.h"

#include "tests/fixtures/tls/ClientAuthTlsServer.h"
#include "tests/fixtures/tls/test_certs.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

namespace {

using Finder = std::unique_ptr<void, void (*)(void*)>;

// The C interface hands out an untyped pointer; tying it to its free function releases it even
// when an ASSERT leaves the test early.
Finder make_finder()
{
    return Finder(client_cert_finder_create(), &client_cert_finder_free);
}

// Gives the subject in OpenSSL's one-line form, the text the finder's names are compared with. The
// result is cut at 255 characters, so test subjects must stay shorter.
std::string one_line_subject(const halv_test::KeyAndCert& cert)
{
    char line[256];
    X509_NAME_oneline(X509_get_subject_name(cert.cert.get()), line, sizeof line);
    return line;
}

std::vector<std::string> names_of(void* finder)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < client_cert_finder_num_issuer_names(finder); ++i) {
        // The first call, with no buffer, only asks for the size, which includes the terminator. A
        // name of 10 characters gives 11: the string gets 11 bytes, the second call fills them,
        // and the resize drops the final zero.
        const int room = client_cert_finder_get_issuer_name(finder, i, nullptr, 0);
        std::string name(size_t(room), '\0');
        client_cert_finder_get_issuer_name(finder, i, name.data(), unsigned(room));
        name.resize(size_t(room) - 1);
        names.push_back(name);
    }
    return names;
}

ClientAuthTlsServer::Options asking_server(ClientAuthTlsServer::ClientCert mode)
{
    const auto& pki = halv_test::test_pki();
    ClientAuthTlsServer::Options options;
    const auto identity = pki.identity(pki.leaf);
    options.chain_pem = identity.chain_pem;
    options.key_pem = identity.key_pem;
    options.client_cert = mode;
    // The order matters: the first test expects the names back with the root first and the
    // intermediate second. These are plain pointers, and the certificates stay owned by the shared
    // test PKI.
    options.acceptable_authorities = {pki.ca.cert.get(), pki.intermediate.cert.get()};
    options.trusted_ca = pki.ca.cert.get();
    return options;
}

TEST(ClientCertFinder, CollectsTheAuthoritiesTheServerAsksFor)
{
    ClientAuthTlsServer server(asking_server(ClientAuthTlsServer::ClientCert::Asked));
    Finder finder = make_finder();
    client_cert_finder_find_async(finder.get(), "127.0.0.1", server.port().c_str());
    EXPECT_GT(client_cert_finder_run(finder.get()), 0);

    EXPECT_EQ(client_cert_finder_error_code(finder.get()), 0);
    // Preset to a non-null text, so the check below proves that the call itself writes null when
    // there is no error.
    const char* category = "unset";
    EXPECT_EQ(client_cert_finder_error_category(finder.get(), &category), nullptr);
    EXPECT_EQ(category, nullptr);
    const auto& pki = halv_test::test_pki();
    EXPECT_EQ(names_of(finder.get()),
              (std::vector<std::string>{one_line_subject(pki.ca),
                                        one_line_subject(pki.intermediate)}));
    // The server saw a handshake without a client certificate.
    const auto handshakes = server.wait_for_handshakes(1);
    EXPECT_EQ(handshakes[0].peer_common_name, "");
}

// Only the names are checked. In TLS the server's request, with its authorities, reaches the
// client before the server can object to a missing certificate, so a handshake that fails
// afterwards must not lose them.
TEST(ClientCertFinder, ServerRequiringACertificateStillNamesItsAuthorities)
{
    ClientAuthTlsServer server(asking_server(ClientAuthTlsServer::ClientCert::Required));
    Finder finder = make_finder();
    client_cert_finder_find_async(finder.get(), "127.0.0.1", server.port().c_str());
    client_cert_finder_run(finder.get());
    EXPECT_EQ(client_cert_finder_num_issuer_names(finder.get()), 2u);
}

TEST(ClientCertFinder, ServerAskingForNothingGivesSuccessWithoutNames)
{
    ClientAuthTlsServer server(asking_server(ClientAuthTlsServer::ClientCert::NotAsked));
    Finder finder = make_finder();
    client_cert_finder_find_async(finder.get(), "127.0.0.1", server.port().c_str());
    client_cert_finder_run(finder.get());
    EXPECT_EQ(client_cert_finder_error_code(finder.get()), 0);
    EXPECT_EQ(client_cert_finder_num_issuer_names(finder.get()), 0u);
    // An index with no name gives 0, which differs from an empty name, since that would still need
    // one byte for its terminator.
    EXPECT_EQ(client_cert_finder_get_issuer_name(finder.get(), 0, nullptr, 0), 0);
}

TEST(ClientCertFinder, MissingPortMeansTheHttpsPort)
{
    // Nothing listens on 127.0.0.1:443 here, so both end refused there.
    for (const char* port : {static_cast<const char*>(nullptr), ""}) {
        Finder finder = make_finder();
        client_cert_finder_find_async(finder.get(), "127.0.0.1", port);
        client_cert_finder_run(finder.get());
        EXPECT_EQ(client_cert_finder_error_code(finder.get()), ECONNREFUSED);
        // The category output may be null; the text is then taken from the return value alone.
        EXPECT_STREQ(client_cert_finder_error_category(finder.get(), nullptr), "system");
    }
}

TEST(ClientCertFinder, UnresolvableHostReportsAResolverError)
{
    Finder finder = make_finder();
    // A label longer than DNS allows fails inside the resolver before any
    // query leaves the machine.
    const std::string host = std::string(100, 'a') + ".invalid";
    client_cert_finder_find_async(finder.get(), host.c_str(), "443");
    client_cert_finder_run(finder.get());
    EXPECT_NE(client_cert_finder_error_code(finder.get()), 0);
    // Asio spreads resolver errors over two categories, and which one is used depends on the error
    // the resolver returns, so either is accepted.
    const std::set<std::string> resolver_categories = {"asio.netdb", "asio.addrinfo"};
    const char* category = client_cert_finder_error_category(finder.get(), nullptr);
    // Must stop the test on null, because the next line builds a std::string from this pointer.
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(resolver_categories.count(category), 1u) << category;
    EXPECT_EQ(client_cert_finder_num_issuer_names(finder.get()), 0u);
}

TEST(ClientCertFinder, SilentServerEndsWithATimeOut)
{
    // Accepts TCP (through the backlog) and never says anything.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one. getsockname() reads it back after bind(),
    // in network byte order, hence the ntohs() below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // A limit of 100 ms keeps the test short; the C functions used in the other tests take no such
    // argument.
    ClientCertificateFinderImpl finder(std::chrono::milliseconds(100));
    boost::system::error_code reported;
    int calls = 0;
    finder.find_issuer_names("127.0.0.1", std::to_string(ntohs(address.sin_port)),
                             [&](const boost::system::error_code& e, const std::vector<std::string>&) {
                                 reported = e;
                                 ++calls;
                             });
    finder.run();
    // The handler must run exactly once: the time-out must not be followed by a second call for
    // the operation it cut off.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, boost::asio::error::timed_out);
    EXPECT_EQ(finder.get_error_code(), boost::asio::error::timed_out);
    close(fd);
}

TEST(ClientCertFinder, NameCopyNeverWritesPastTheBuffer)
{
    ClientAuthTlsServer server(asking_server(ClientAuthTlsServer::ClientCert::Asked));
    Finder finder = make_finder();
    client_cert_finder_find_async(finder.get(), "127.0.0.1", server.port().c_str());
    client_cert_finder_run(finder.get());
    ASSERT_EQ(client_cert_finder_num_issuer_names(finder.get()), 2u);
    const std::string full = names_of(finder.get())[0];
    const int room = int(full.size()) + 1;

    // A buffer size and the exact bytes expected at its start. Size 0 writes nothing, size 1 only
    // the terminator, and size 5 four characters and the terminator.
    struct Row {
        unsigned size;
        std::string written;
    };
    for (const Row& row : {Row{0, ""}, Row{1, std::string(1, '\0')},
                           Row{5, full.substr(0, 4) + '\0'},
                           Row{unsigned(room), full + '\0'}}) {
        // Eight marker bytes follow the permitted size, so a write past the end shows up as a
        // changed "#" without leaving the vector.
        std::vector<char> buffer(row.size + 8, '#');
        // The return value is the full size needed, whatever room was given, so a caller can
        // detect a cut name by comparing the two.
        EXPECT_EQ(client_cert_finder_get_issuer_name(finder.get(), 0, buffer.data(), row.size), room);
        EXPECT_EQ(std::string(buffer.data(), row.written.size()), row.written) << row.size;
        for (size_t i = row.size; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " written for size " << row.size;
    }
    // With two names the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(client_cert_finder_get_issuer_name(finder.get(), 2, nullptr, 0), 0);
}

TEST(ClientCertFinder, TwoFindersKeepTheirOwnNames)
{
    ClientAuthTlsServer asking(asking_server(ClientAuthTlsServer::ClientCert::Asked));
    ClientAuthTlsServer silent(asking_server(ClientAuthTlsServer::ClientCert::NotAsked));
    Finder first = make_finder();
    Finder second = make_finder();
    client_cert_finder_find_async(first.get(), "127.0.0.1", asking.port().c_str());
    client_cert_finder_find_async(second.get(), "127.0.0.1", silent.port().c_str());
    // The finders run in the opposite order to their start, with both handles alive, so names kept
    // in shared storage would show up in the wrong one.
    client_cert_finder_run(second.get());
    client_cert_finder_run(first.get());
    EXPECT_EQ(client_cert_finder_num_issuer_names(first.get()), 2u);
    EXPECT_EQ(client_cert_finder_num_issuer_names(second.get()), 0u);
}

} // namespace
