// The system's trust as the transport reads it into memory: a CA found in
// the hashed trust folder (or the trust file) verifies a chain, and a
// revocation list found there refuses the certificate it revokes, on the
// first connection and on later ones through the same TLS context, whether
// the context read the trust itself or took a read made ahead.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "broker_https_xml_client/tls_client_context.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::KeyAndCert;
using Result = IHttpsXmlClient::ConnectResult;

namespace {

// A revocation list the intermediate CA signs, listing `revoked` (none when null).
std::string revocation_list_pem(const KeyAndCert* revoked)
{
    const KeyAndCert& issuer = halv_test::test_pki().intermediate;
    std::unique_ptr<X509_CRL, void (*)(X509_CRL*)> crl(X509_CRL_new(), X509_CRL_free);
    X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer.cert.get()));
    std::unique_ptr<ASN1_TIME, void (*)(ASN1_TIME*)> last(X509_time_adj_ex(nullptr, 0, -3600, nullptr), ASN1_TIME_free);
    std::unique_ptr<ASN1_TIME, void (*)(ASN1_TIME*)> next(X509_time_adj_ex(nullptr, 1, 0, nullptr), ASN1_TIME_free);
    X509_CRL_set1_lastUpdate(crl.get(), last.get());
    X509_CRL_set1_nextUpdate(crl.get(), next.get());
    if (revoked) {
        X509_REVOKED* entry = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(revoked->cert.get()));
        X509_REVOKED_set_revocationDate(entry, last.get());
        X509_CRL_add0_revoked(crl.get(), entry);
    }
    X509_CRL_sort(crl.get());
    X509_CRL_sign(crl.get(), issuer.key.get(), EVP_sha256());
    std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509_CRL(out.get(), crl.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// The name OpenSSL's rehash gives a certificate (".0") or revocation list (".r0").
std::string hashed_name(const X509_NAME* name, const char* suffix)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08lx.%s", X509_NAME_hash_ex(name, nullptr, nullptr, nullptr), suffix);
    return text;
}

std::string ca_name()
{
    return hashed_name(X509_get_subject_name(halv_test::test_pki().ca.cert.get()), "0");
}

std::string list_name()
{
    return hashed_name(X509_get_subject_name(halv_test::test_pki().intermediate.cert.get()), "r0");
}

enum class Revocation { None, OfTheLeaf, OfAnother };

struct Row {
    const char* name;
    bool ca_in_file;           // else in the folder
    const char* ca_file_name;  // in the folder; null: its hashed name
    Revocation revocation;
    bool list_in_file;  // else in the folder, under its hashed name
    int value;
    std::string problem;  // err_msg of a refusal
};

const Row kRows[] = {
    {"CaInTheFolder", false, nullptr, Revocation::None, false, Result::CONNECT_OK, ""},
    {"CaInTheFolderUnderAnotherName", false, "ca.pem", Revocation::None, false, Result::CONNECT_CERT_FAILURE,
     X509_verify_cert_error_string(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)},
    {"LeafRevokedInTheFolder", false, nullptr, Revocation::OfTheLeaf, false, Result::CONNECT_CERT_FAILURE,
     X509_verify_cert_error_string(X509_V_ERR_CERT_REVOKED)},
    {"AnotherRevokedInTheFolder", false, nullptr, Revocation::OfAnother, false, Result::CONNECT_OK, ""},
    {"LeafRevokedInTheFile", true, nullptr, Revocation::OfTheLeaf, true, Result::CONNECT_CERT_FAILURE,
     X509_verify_cert_error_string(X509_V_ERR_CERT_REVOKED)},
    {"CaInTheFileLeafRevokedInTheFolder", true, nullptr, Revocation::OfTheLeaf, false, Result::CONNECT_CERT_FAILURE,
     X509_verify_cert_error_string(X509_V_ERR_CERT_REVOKED)},
};

void PrintTo(Row const& row, std::ostream* out)
{
    *out << row.name;
}

class SystemTrust : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        trust_test_ca();  // the process's own trust, put back afterwards
        m_saved_file = std::getenv("SSL_CERT_FILE");
        m_saved_folder = std::getenv("SSL_CERT_DIR");
    }
    void TearDown() override
    {
        ::setenv("SSL_CERT_FILE", m_saved_file.c_str(), 1);
        ::setenv("SSL_CERT_DIR", m_saved_folder.c_str(), 1);
    }

    // Lays out the trust file and folder of a row and points OpenSSL's defaults at them.
    void lay_out(Row const& row)
    {
        const halv_test::TestPki& pki = halv_test::test_pki();
        std::string file = row.ca_in_file ? pki.ca.cert_pem() : "";
        if (!row.ca_in_file)
            write_file(m_folder.file(row.ca_file_name ? row.ca_file_name : ca_name()), pki.ca.cert_pem());
        if (row.revocation != Revocation::None) {
            const std::string list =
                revocation_list_pem(row.revocation == Revocation::OfTheLeaf ? &pki.leaf : &pki.wrong_host);
            if (row.list_in_file)
                file += list;
            else
                write_file(m_folder.file(list_name()), list);
        }
        write_file(m_files.file("trust.pem"), file);
        ::setenv("SSL_CERT_FILE", m_files.file("trust.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", m_folder.path().c_str(), 1);
    }

    TempDir m_folder;
    TempDir m_files;
    std::string m_saved_file;
    std::string m_saved_folder;
};

TEST_P(SystemTrust, DecidesAsTheTrustFolderAndFileSay)
{
    Row const& row = GetParam();
    lay_out(row);
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    // Two transports on one context: the first reads the trust (or takes
    // the read made ahead), the second verifies against what was read.
    for (const bool ahead : {false, true}) {
        HttpsXmlClient::Options options;
        options.cert_store_folder = m_files.path();
        options.tls_context = std::make_shared<TlsClientContext>();
        if (ahead)
            options.tls_context->read_system_trust_ahead();
        for (int connection = 0; connection < 2; ++connection) {
            SCOPED_TRACE(std::string(ahead ? "read ahead, " : "") + "connection " + std::to_string(connection + 1));
            HttpsXmlClient client(options);
            const Result result = connect_and_wait(client, server.address(), Security::MODE_STRICT).result;
            EXPECT_EQ(result.value, row.value) << result.err_msg;
            if (row.value == Result::CONNECT_OK)
                EXPECT_TRUE(result.cert_verified);
            else
                EXPECT_EQ(result.err_msg, row.problem);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SystemTrust, ::testing::ValuesIn(kRows),
                         [](::testing::TestParamInfo<Row> const& info) { return std::string(info.param.name); });

// Turns the address sanitizer's leak check off for the processes started
// while it lives (they read ASAN_OPTIONS as they start).
class LeakCheckOffInChildren {
public:
    LeakCheckOffInChildren()
    {
        if (const char* old = std::getenv("ASAN_OPTIONS"))
            m_saved = old;
        ::setenv("ASAN_OPTIONS", (m_saved.value_or("") + ":detect_leaks=0").c_str(), 1);
    }
    ~LeakCheckOffInChildren()
    {
        if (m_saved)
            ::setenv("ASAN_OPTIONS", m_saved->c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    LeakCheckOffInChildren(LeakCheckOffInChildren const&) = delete;
    LeakCheckOffInChildren& operator=(LeakCheckOffInChildren const&) = delete;

private:
    std::optional<std::string> m_saved;
};

// A process may end while a read ahead is still under way (the user quits
// as the first page shows): OpenSSL's clean-up at exit, which can come
// before the context goes, waits for the read instead of freeing what it
// uses. The trust here takes a while to read.
TEST(SystemTrustReadAhead, AProcessEndingDuringTheReadEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the process that ends (this test run again on its own), a handler
    // registered before OpenSSL's runs after its clean-up and holds the exit
    // back a while: a read still going then meets what the clean-up freed,
    // where it would otherwise often be cut short by the exit first.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    // That run makes a folder of its own and ends without removing it: it
    // makes it in here, which this run removes.
    const halv_test::TemporaryTmpdir scratch;
    // What the reading thread holds when the process ends is left to the
    // system, which is what ending does; the leak check at exit would count
    // it as lost.
    const LeakCheckOffInChildren leak_check_off;
    TempDir folder;
    std::string many;
    for (int i = 0; i < 1500; ++i)
        many += halv_test::test_pki().ca.cert_pem();
    write_file(folder.file("trust.pem"), many);
    EXPECT_EXIT(
        {
            ::setenv("SSL_CERT_FILE", folder.file("trust.pem").c_str(), 1);
            ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
            // Lives to the end, as the process's default context does.
            static auto* const context = new std::shared_ptr<TlsClientContext>(std::make_shared<TlsClientContext>());
            (*context)->read_system_trust_ahead();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
