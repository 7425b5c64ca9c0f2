// The certificate decision per security mode, seen through the connection
// result and the accepted-certificate store file after a real handshake.

#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <sys/stat.h>
#include <unistd.h>

#include "broker_client_utils/certificate_store.h"
#include "broker_https_xml_client/server_cert_verification.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::KeyAndCert;
using halv_test::TestPki;
using Result = IHttpsXmlClient::ConnectResult;

namespace {

// Serves both as the key of the store entries and as the host name expected in a refused result,
// so it has to match the address the test server listens on.
const std::string kHost = "127.0.0.1";

enum class Server { Trusted, WrongHost, Expired, NotYetValid, SelfSigned, SelfSignedExpired };
// What the store holds for the host before the connection: no entry, or a different self-signed
// certificate that is marked accepted or not.
enum class Stored { Nothing, OtherAccepted, OtherUnaccepted };
// What the store holds for the host afterwards.
enum class Record { None, Accepted, Unaccepted, Unchanged };

const KeyAndCert& server_cert(Server s)
{
    const TestPki& pki = halv_test::test_pki();
    switch (s) {
    case Server::Trusted: return pki.leaf;
    case Server::WrongHost: return pki.wrong_host;
    case Server::Expired: return pki.expired;
    case Server::NotYetValid: return pki.not_yet_valid;
    case Server::SelfSigned: return pki.self_signed;
    case Server::SelfSignedExpired: return pki.self_signed_expired;
    }
    // Not reached for any enumerator, since each one returns above; it gives the function a value
    // on every path.
    return pki.leaf;
}

// Takes the wording from the OpenSSL the test is linked with, so the table does not depend on how
// a given release phrases an error.
std::string openssl_text(int code)
{
    return X509_verify_cert_error_string(code);
}

// One connection and its expected outcome: the first fields set up the server, the store and the
// mode, the others say what must come back and what the store must hold. In the table warning_only
// is true only beside the value 4, where it separates a certificate the mode merely warns about
// from one it refuses.
struct Row {
    const char* name;
    Server server;
    Stored stored;
    Security::Modes mode;
    int value;
    bool warning_only;
    std::string problem;  // err_msg of a value-4 result
    bool cert_verified;   // of a value-0 result
    Record record;
};

std::ostream& operator<<(std::ostream& out, Row const& row)
{
    return out << row.name << " mode " << row.mode;
}

// These strings have to be defined above the table: its rows copy them during static
// initialization, which runs from top to bottom within a file.
const std::string kMismatch = ServerCertVerification::kHostMismatchText;
const std::string kDiffers = ServerCertVerification::kDiffersText;
const std::string kExpiredText = openssl_text(X509_V_ERR_CERT_HAS_EXPIRED);
const std::string kNotYetText = openssl_text(X509_V_ERR_CERT_NOT_YET_VALID);
const std::string kSelfSignedText = openssl_text(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);

const Security::Modes P = Security::MODE_PERMISSIVE;
const Security::Modes W = Security::MODE_WARN;
const Security::Modes S = Security::MODE_STRICT;

// A value-0 result counts as verified only when every check of the handshake
// passed, so an expired or self-signed certificate let through in mode 0 is
// "not verified".
const Row kRows[] = {
    {"trusted", Server::Trusted, Stored::Nothing, P, 0, false, "", true, Record::Accepted},
    {"trusted", Server::Trusted, Stored::Nothing, W, 0, false, "", true, Record::Accepted},
    {"trusted", Server::Trusted, Stored::Nothing, S, 0, false, "", true, Record::Accepted},
    {"wrong_host", Server::WrongHost, Stored::Nothing, P, 0, false, "", false, Record::None},
    {"wrong_host", Server::WrongHost, Stored::Nothing, W, 4, false, kMismatch, false, Record::None},
    {"wrong_host", Server::WrongHost, Stored::Nothing, S, 4, false, kMismatch, false, Record::None},
    {"expired", Server::Expired, Stored::Nothing, P, 0, false, "", false, Record::Accepted},
    {"expired", Server::Expired, Stored::Nothing, W, 4, true, kExpiredText, false, Record::Accepted},
    {"expired", Server::Expired, Stored::Nothing, S, 4, false, kExpiredText, false, Record::None},
    {"not_yet_valid", Server::NotYetValid, Stored::Nothing, W, 4, true, kNotYetText, false, Record::Accepted},
    {"not_yet_valid", Server::NotYetValid, Stored::Nothing, S, 4, false, kNotYetText, false, Record::None},
    {"self_signed", Server::SelfSigned, Stored::Nothing, P, 0, false, "", false, Record::Unaccepted},
    {"self_signed", Server::SelfSigned, Stored::Nothing, W, 4, true, kSelfSignedText, false, Record::Unaccepted},
    {"self_signed", Server::SelfSigned, Stored::Nothing, S, 4, false, kSelfSignedText, false, Record::Unaccepted},
    {"self_signed_expired", Server::SelfSignedExpired, Stored::Nothing, P, 0, false, "", false, Record::Unaccepted},
    {"self_signed_expired", Server::SelfSignedExpired, Stored::Nothing, W, 4, false, kExpiredText, false, Record::Unaccepted},
    {"self_signed_expired", Server::SelfSignedExpired, Stored::Nothing, S, 4, false, kSelfSignedText, false, Record::Unaccepted},
    {"self_signed_vs_accepted", Server::SelfSigned, Stored::OtherAccepted, P, 0, false, "", false, Record::Unchanged},
    {"self_signed_vs_accepted", Server::SelfSigned, Stored::OtherAccepted, W, 4, false, kSelfSignedText, false, Record::Unchanged},
    {"self_signed_vs_accepted", Server::SelfSigned, Stored::OtherAccepted, S, 4, false, kSelfSignedText, false, Record::Unchanged},
    {"self_signed_vs_unaccepted", Server::SelfSigned, Stored::OtherUnaccepted, P, 0, false, "", false, Record::Unchanged},
    {"self_signed_vs_unaccepted", Server::SelfSigned, Stored::OtherUnaccepted, W, 4, true, kDiffers, false, Record::Unchanged},
    {"self_signed_vs_unaccepted", Server::SelfSigned, Stored::OtherUnaccepted, S, 4, false, kDiffers, false, Record::Unchanged},
};

// Take the expired certificate with an empty store. Permissive mode connects, reports it as not
// verified and records it as accepted. Warn mode gives 4 with warning_only set and still records
// it as accepted. Strict mode gives 4 without the warning flag and records nothing. A self-signed
// certificate, by contrast, is recorded in all three modes, but as unaccepted.
class CertAcceptance : public ::testing::TestWithParam<Row> {};

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test runs on with the failure recorded.
void prepare_store(std::string const& folder, Stored stored)
{
    if (stored == Stored::Nothing)
        return;
    Security::certificate_store store;
    store.set_store_location(folder);
    // This certificate is not among those server_cert() can return, so a self-signed server always
    // differs from what is stored for the host.
    store.add_certificate(kHost, halv_test::test_pki().other_self_signed.cert.get(), stored == Stored::OtherAccepted);
    ASSERT_TRUE(store.store());
}

TEST_P(CertAcceptance, ResultAndStoreMatchTheTable)
{
    const Row& row = GetParam();
    TempDir home;
    prepare_store(home.path(), row.stored);
    // Taken before the client exists, so an Unchanged row compares the file with its state ahead
    // of any connection.
    const std::string before = read_file(home.file(".cert_store"));
    halv_test::TlsTestServer server(halv_test::test_pki().identity(server_cert(row.server)));
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), row.mode);

    // The outcome must be reported exactly once; the checks below would mean little if a second
    // report could have replaced the first.
    ASSERT_EQ(outcome.calls, 1);
    const Result& result = outcome.result;
    EXPECT_EQ(result.value, row.value);
    EXPECT_EQ(result.warning_only, row.warning_only);
    if (row.value == 4) {
        EXPECT_EQ(result.err_msg, row.problem);
        EXPECT_EQ(result.typ_msg, "SSL handshake");
        EXPECT_EQ(result.host_name, kHost);
        // The expected details are read from the very certificate the server was given. The
        // fingerprint ties the result to that certificate and not just to one with the same names.
        Security::X509CertInfo presented;
        presented.load_from_cert(server_cert(row.server).cert.get());
        EXPECT_EQ(result.cert_info.sha1_fingerprint, presented.sha1_fingerprint);
        EXPECT_EQ(result.cert_info.issued_to_common_name, presented.issued_to_common_name);
        EXPECT_FALSE(result.cert_verified);
    } else {
        EXPECT_EQ(result.err_msg, "");
        EXPECT_EQ(result.cert_verified, row.cert_verified);
        // A value-0 result carries no certificate details, so the record still has the text of a
        // fresh X509CertInfo.
        EXPECT_EQ(result.cert_info.sha1_fingerprint, "<Unknown>");
        EXPECT_EQ(result.host_name, "");
    }

    // A second store object reads the folder again, so what is checked is what reached the disk
    // and not the client's memory.
    Security::certificate_store after;
    after.set_store_location(home.path());
    after.load();
    const X509* presented = server_cert(row.server).cert.get();
    switch (row.record) {
    case Record::None:
        EXPECT_TRUE(after.entries().empty());
        break;
    case Record::Unchanged:
        // Compares the bytes of the file, which catches a changed accepted flag as well as a
        // replaced certificate.
        EXPECT_EQ(read_file(home.file(".cert_store")), before);
        break;
    case Record::Accepted:
    case Record::Unaccepted:
        // Stops here if the count is wrong, because at() below throws when the host has no entry.
        ASSERT_EQ(after.entries().size(), 1u);
        EXPECT_EQ(after.check_certificate(kHost, const_cast<X509*>(presented)), Security::certificate_store::CERT_SAME);
        EXPECT_EQ(after.entries().at(kHost).accepted, row.record == Record::Accepted ? 1u : 0u);
        break;
    }
}

// Row names repeat once per mode and GoogleTest needs unique test names, so the mode's number is
// appended.
INSTANTIATE_TEST_SUITE_P(Table, CertAcceptance, ::testing::ValuesIn(kRows), [](auto const& info) {
    return std::string(info.param.name) + "_mode" + std::to_string(static_cast<int>(info.param.mode));
});

// An unverifiable certificate seen first must not excuse the next server from
// its host check.
class SecondConnection : public ::testing::TestWithParam<Security::Modes> {};

// Both connections use the same client, so anything it kept from the first handshake could leak
// into the second. The first must end in a warning, or the test would not start from the state it
// is about. The second must then be refused with the host mismatch alone, without a trace of the
// self-signed error.
TEST_P(SecondConnection, WrongHostAfterSelfSignedIsRefused)
{
    TempDir home;
    auto client = make_client(home.path());
    {
        halv_test::TlsTestServer self_signed(halv_test::test_pki().identity(halv_test::test_pki().self_signed));
        ConnectOutcome first = connect_and_wait(*client, self_signed.address(), Security::MODE_WARN);
        ASSERT_EQ(first.result.value, Result::CONNECT_CERT_FAILURE);
        ASSERT_TRUE(first.result.warning_only);
        // Disconnects while the first server is still running; that server is destroyed at the end
        // of this block.
        client->disconnect();
    }
    halv_test::TlsTestServer wrong_host(halv_test::test_pki().identity(halv_test::test_pki().wrong_host));
    ConnectOutcome second = connect_and_wait(*client, wrong_host.address(), GetParam());

    EXPECT_EQ(second.result.value, Result::CONNECT_CERT_FAILURE);
    EXPECT_FALSE(second.result.warning_only);
    EXPECT_EQ(second.result.err_msg, kMismatch);
}

// Permissive mode is left out because it lets a wrong host through, as the wrong_host rows of the
// table show.
INSTANTIATE_TEST_SUITE_P(Modes, SecondConnection, ::testing::Values(Security::MODE_WARN, Security::MODE_STRICT));

// Two problems are reported together, joined by "; " with the self-signed error first. The
// mismatch does not turn the warning into a refusal here, unlike the wrong_host row in warn mode,
// where the certificate comes from the test CA.
TEST(CertAcceptanceExtra, SelfSignedForAnotherHostWarnsAndNamesTheMismatch)
{
    TempDir home;
    halv_test::CertOptions options;
    options.common_name = "elsewhere.invalid";
    options.dns_names = {"elsewhere.invalid"};
    // No issuer is passed, so the certificate is signed with its own key.
    auto cert = halv_test::make_certificate(options, halv_test::test_pki().self_signed.key, nullptr);
    halv_test::TlsTestServer server(halv_test::ServerIdentity{cert.chain_pem(), cert.key_pem()});
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_WARN);

    EXPECT_EQ(outcome.result.value, Result::CONNECT_CERT_FAILURE);
    EXPECT_TRUE(outcome.result.warning_only);
    EXPECT_EQ(outcome.result.err_msg, kSelfSignedText + "; " + kMismatch);
    EXPECT_EQ(outcome.result.cert_info.issued_to_common_name, "elsewhere.invalid");
}

// The result says cert_verified even though this certificate is both self-signed and expired.
// Permissive mode also connects to such a server but reports false and records the certificate, so
// the two modes are not interchangeable.
TEST(CertAcceptanceExtra, NoVerifyModeIgnoresEverythingAndRecordsNothing)
{
    TempDir home;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().self_signed_expired));
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_NO_VERIFY);

    EXPECT_EQ(outcome.result.value, Result::CONNECT_OK);
    EXPECT_TRUE(outcome.result.cert_verified);
    EXPECT_EQ(read_file(home.file(".cert_store")), "");
}

// The issuer, serial number and fingerprint must be those of the server's own certificate, not of
// the intermediate that signed it.
TEST(CertAcceptanceExtra, CertificateDetailsDescribeTheRefusedLeaf)
{
    TempDir home;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().wrong_host));
    auto client = make_client(home.path());

    ConnectOutcome outcome = connect_and_wait(*client, server.address(), Security::MODE_STRICT);

    Security::X509CertInfo expected;
    expected.load_from_cert(halv_test::test_pki().wrong_host.cert.get());
    const auto& info = outcome.result.cert_info;
    EXPECT_EQ(info.issued_to_common_name, "wrong.invalid");
    EXPECT_EQ(info.issued_by_common_name, "Halvane Test Intermediate CA");
    EXPECT_EQ(info.sha1_fingerprint, expected.sha1_fingerprint);
    EXPECT_EQ(info.serial_number, expected.serial_number);
}

// The store file is written (and synced) when it learns a host, or when it
// could not be read; a certificate it already holds leaves the file alone.
// A second name for the file tells: a rewrite puts a new file in its place.
TEST(CertStoreWrites, OnlyANewHostOrAMissingFileIsWritten)
{
    TempDir home;
    const std::string file = home.file(".cert_store");
    const std::string other_name = home.file("cert_store.link");
    // Counts the names of the store file: 0 when there is none, 1 when it has just been written, 2
    // once the test has linked it. A rewrite that puts a new file in place would bring it back to
    // 1.
    auto links = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_nlink) : 0;
    };
    // Recorded as accepted, and as seen but not accepted.
    for (Server kind : {Server::Trusted, Server::SelfSigned}) {
        SCOPED_TRACE(kind == Server::Trusted ? "trusted" : "self-signed");
        ::unlink(file.c_str());
        ::unlink(other_name.c_str());
        halv_test::TlsTestServer server(halv_test::test_pki().identity(server_cert(kind)));
        // Each connection gets a new client, so what it knows about the host can only come from
        // the file.
        connect_and_wait(*make_client(home.path()), server.address(), Security::MODE_PERMISSIVE);
        ASSERT_EQ(links(), 1);
        const std::string written = read_file(file);
        ASSERT_EQ(::link(file.c_str(), other_name.c_str()), 0);

        // Same server, same certificate and a store that already holds it: the link count must
        // stay at 2.
        connect_and_wait(*make_client(home.path()), server.address(), Security::MODE_PERMISSIVE);
        EXPECT_EQ(links(), 2) << "the store was written again";

        ::unlink(file.c_str());
        // With the file gone the host is new again. The store must come back with the same bytes,
        // so its contents may depend only on the host, the certificate and the decision.
        connect_and_wait(*make_client(home.path()), server.address(), Security::MODE_PERMISSIVE);
        EXPECT_EQ(read_file(file), written);
    }
}

// A store that has to learn the certificate and cannot be written (a folder
// in the file's place) is named in the result, so the sign-in can say so;
// one that is written, or needs no writing, names nothing.
TEST(CertStoreWrites, AStoreThatCannotBeWrittenIsNamedInTheResult)
{
    for (Server kind : {Server::Trusted, Server::SelfSigned}) {
        SCOPED_TRACE(kind == Server::Trusted ? "trusted" : "self-signed");
        halv_test::TlsTestServer server(halv_test::test_pki().identity(server_cert(kind)));
        TempDir home;
        const ConnectOutcome written = connect_and_wait(*make_client(home.path()), server.address(), Security::MODE_WARN);
        EXPECT_EQ(written.result.store_problem, "");
        // The second connection finds the certificate already stored and has nothing to write,
        // which must leave the field empty as well.
        const ConnectOutcome known = connect_and_wait(*make_client(home.path()), server.address(), Security::MODE_WARN);
        EXPECT_EQ(known.result.store_problem, "");

        TempDir blocked;
        // A folder under the file's name can neither be read as a store nor replaced by one.
        ASSERT_EQ(::mkdir(blocked.file(".cert_store").c_str(), 0700), 0);
        const ConnectOutcome refused = connect_and_wait(*make_client(blocked.path()), server.address(), Security::MODE_WARN);
        // Failing to write the store does not change the verdict: the trusted server still
        // connects with 0 and the self-signed one still gives 4, as in the table's warn rows.
        EXPECT_EQ(refused.result.value, kind == Server::Trusted ? 0 : 4);
        // The full path is expected, not just the file name.
        EXPECT_EQ(refused.result.store_problem, blocked.file(".cert_store"));
    }
}

}  // namespace
