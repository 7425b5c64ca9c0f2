// The transport's trust decisions set against OpenSSL's own. For each layout
// of the trust file and folders (certificates and revocation lists made for
// this run), a TLS server presents a chain and the transport connects in
// strict mode, twice through one TLS context, the layout changing before
// or between the connections as a row says; beside it a fresh store of
// OpenSSL's default verification paths verifies the same chain and host at
// each connection (the `openssl` program too, for the layouts of roots
// alone). Their answer, never one written here, is the expected one: what one
// connection's look-ups found never weighs in the next one's choice. A change
// of the trust file between two sign-ins is also set against a fresh OpenSSL
// client connecting at that moment.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <arpa/inet.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "broker_https_xml_client/server_cert_verification.h"
#include "broker_https_xml_client/tls_client_context.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/home/temporary_home.h"
#include "tests/fixtures/tls/tls_test_server.h"

using namespace transport_test;
using halv_test::KeyAndCert;
using Result = IHttpsXmlClient::ConnectResult;

namespace {

// ---- what the layouts are made of -------------------------------------------

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

halv_test::CertOptions root_options()
{
    halv_test::CertOptions options;
    options.common_name = "Halvane Test Root CA";
    options.organizational_unit = "Test CA";
    options.is_ca = true;
    options.not_before_seconds = -2 * 365 * 24 * 3600L;
    return options;
}

halv_test::CertOptions leaf_options(std::string const& common_name, std::vector<std::string> dns,
                                    std::vector<std::string> ip)
{
    halv_test::CertOptions options;
    options.common_name = common_name;
    options.dns_names = std::move(dns);
    options.ip_addresses = std::move(ip);
    return options;
}

// Made once per process from the test PKI's keys: the chain is the test
// CA, its intermediate and the leaf for localhost and 127.0.0.1.
struct Materials {
    std::string root_hash;  // names of the root's files
    std::string list_hash;  // names of the intermediate's lists
    std::string root_pem;
    std::string root_der;
    std::string list_pem;
    std::string list_der;
    std::string other_key_root_pem;  // the root's name, another key
    std::string expired_root_pem;    // the root's name and key, expired
    std::string malformed_block;
    // Leaves for the host-name rules, issued by the intermediate.
    KeyAndCert names_localhost_only;
    KeyAndCert common_name_only;
    KeyAndCert address_in_common_name_only;
    KeyAndCert common_name_beside_another_name;
    KeyAndCert wildcard_under_localhost;
    KeyAndCert bare_wildcard;
    KeyAndCert upper_case_name;
    KeyAndCert wildcard_of_the_address;
    // A leaf whose intermediate names the root's key, so that OpenSSL can
    // tell the root from another certificate of its name.
    KeyAndCert leaf_under_key_named_intermediate;
};

std::string der_of(X509* cert)
{
    unsigned char* bytes = nullptr;
    const int size = i2d_X509(cert, &bytes);
    std::string der(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
    OPENSSL_free(bytes);
    return der;
}

// Adds the issuer's key identifier to `cert`, signed again by the issuer.
void name_the_issuers_key(KeyAndCert const& cert, KeyAndCert const& issuer)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer.cert.get(), cert.cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, NID_authority_key_identifier, "keyid:always");
    ASSERT_NE(extension, nullptr);
    X509_add_ext(cert.cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
    ASSERT_GT(X509_sign(cert.cert.get(), issuer.key.get(), EVP_sha256()), 0);
}

Materials make_materials()
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    Materials made;
    made.root_hash = hash_of(X509_get_subject_name(pki.ca.cert.get()));
    made.list_hash = hash_of(X509_get_subject_name(pki.intermediate.cert.get()));
    made.root_pem = pki.ca.cert_pem();
    made.root_der = der_of(pki.ca.cert.get());
    const Crl crl = list_revoking_the_leaf();
    made.list_pem = pem_of(crl.get());
    unsigned char* bytes = nullptr;
    const int size = i2d_X509_CRL(crl.get(), &bytes);
    made.list_der.assign(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
    OPENSSL_free(bytes);
    made.other_key_root_pem = halv_test::make_certificate(root_options(), pki.self_signed.key, nullptr).cert_pem();
    halv_test::CertOptions expired = root_options();
    expired.not_after_seconds = -24 * 3600L;
    made.expired_root_pem = halv_test::make_certificate(expired, pki.ca.key, nullptr).cert_pem();
    made.malformed_block = "-----BEGIN X509 CRL-----\nbm90IGEgbGlzdA==!!\n-----END X509 CRL-----\n";

    const auto leaf = [&pki](halv_test::CertOptions const& options) {
        return halv_test::make_certificate(options, pki.leaf.key, &pki.intermediate);
    };
    made.names_localhost_only = leaf(leaf_options("localhost", {"localhost"}, {}));
    made.common_name_only = leaf(leaf_options("localhost", {}, {}));
    made.address_in_common_name_only = leaf(leaf_options("127.0.0.1", {}, {}));
    made.common_name_beside_another_name = leaf(leaf_options("localhost", {"other.invalid"}, {}));
    made.wildcard_under_localhost = leaf(leaf_options("*.localhost", {"*.localhost"}, {}));
    made.bare_wildcard = leaf(leaf_options("*", {"*"}, {}));
    made.upper_case_name = leaf(leaf_options("LOCALHOST", {"LOCALHOST"}, {}));
    made.wildcard_of_the_address = leaf(leaf_options("*.0.0.1", {"*.0.0.1"}, {}));

    halv_test::CertOptions intermediate = root_options();
    intermediate.common_name = "Halvane Test Key-Named Intermediate CA";
    const KeyAndCert key_named = halv_test::make_certificate(intermediate, pki.intermediate.key, &pki.ca);
    name_the_issuers_key(key_named, pki.ca);
    made.leaf_under_key_named_intermediate =
        halv_test::make_certificate(leaf_options("localhost", {"localhost"}, {"127.0.0.1"}), pki.leaf.key, &key_named);
    return made;
}

Materials const& materials()
{
    static const Materials made = make_materials();
    return made;
}

// ---- the trust file and folders of one layout ---------------------------------

enum class Folder { First, Later };

// A trust file and one folder (or two, the later one searched after the
// first), which OpenSSL's defaults point at while the object lives.
class Layout {
public:
    explicit Layout(bool two_folders) : m_two_folders(two_folders)
    {
        write_file(file(), "");
        ::setenv("SSL_CERT_FILE", file().c_str(), 1);
        const std::string folders = m_first.path() + (two_folders ? ":" + m_later.path() : "");
        ::setenv("SSL_CERT_DIR", folders.c_str(), 1);
    }

    std::string file() const { return m_files.file("trust.pem"); }

    void add_to_file(std::string const& content) { write_file(file(), read_file(file()) + content); }

    void put(std::string const& name, std::string const& content, Folder folder = Folder::First)
    {
        write_file(in(folder).file(name), content);
    }

    void remove(std::string const& name) { std::remove(m_first.file(name).c_str()); }

    void fifo(std::string const& name) { ASSERT_EQ(::mkfifo(m_first.file(name).c_str(), 0600), 0); }

private:
    TempDir const& in(Folder folder) const { return folder == Folder::Later && m_two_folders ? m_later : m_first; }

    bool m_two_folders;
    TempDir m_files;
    TempDir m_first;
    TempDir m_later;
};

// ---- the table ------------------------------------------------------------------

using Step = std::function<void(Layout&)>;
using Steps = std::vector<Step>;

Materials const& m()
{
    return materials();
}

const Step root_in_file = [](Layout& l) { l.add_to_file(m().root_pem); };
const Step root_in_folder = [](Layout& l) { l.put(m().root_hash + ".0", m().root_pem); };
const Step list_in_file = [](Layout& l) { l.add_to_file(m().list_pem); };
const Step list_in_folder = [](Layout& l) { l.put(m().list_hash + ".r0", m().list_pem); };

enum class Host { Name, Address };

struct TrustRow {
    const char* name;
    Steps before;   // laid out before the context is made
    Steps ahead;    // after its set-up started, before the first connection
    Steps between;  // between the two connections
    bool two_folders = false;
    Host host = Host::Name;
    KeyAndCert const* (*server)() = nullptr;  // null: the test PKI's leaf
};

void PrintTo(TrustRow const& row, std::ostream* out)
{
    *out << row.name;
}

KeyAndCert const* leaf(KeyAndCert Materials::*member)
{
    return &(materials().*member);
}

const TrustRow kTrustRows[] = {
    // Where the root and a list revoking the leaf may be.
    {"RootInTheFile", {root_in_file}, {}, {}},
    {"RootInTheFolder", {root_in_folder}, {}, {}},
    {"RootInTheFolderUnderAnotherName", {[](Layout& l) { l.put("root.pem", m().root_pem); }}, {}, {}},
    {"RootInTheLaterFolder", {[](Layout& l) { l.put(m().root_hash + ".0", m().root_pem, Folder::Later); }}, {}, {},
     true},
    {"ListInTheFolder", {root_in_folder, list_in_folder}, {}, {}},
    {"ListInTheFile", {root_in_file, list_in_file}, {}, {}},
    {"ListInTheFolderRootInTheFile", {root_in_file, list_in_folder}, {}, {}},

    // Changes after the trust was set up: while the first page waits, and
    // between two sign-ins of one process.
    {"ListAddedAfterTheSetUp", {root_in_folder}, {list_in_folder}, {}},
    {"ListAddedBetweenConnections", {root_in_folder}, {}, {list_in_folder}},
    {"ListAddedToTheFileBetweenConnections", {root_in_file}, {}, {list_in_file}},
    {"ListRemovedBetweenConnections", {root_in_folder, list_in_folder}, {},
     {[](Layout& l) { l.remove(m().list_hash + ".r0"); }}},
    {"RootAddedAfterTheSetUp", {}, {root_in_folder}, {}},
    {"RootAddedBetweenConnections", {}, {}, {root_in_folder}},
    {"RootAddedToTheFileBetweenConnections", {}, {}, {root_in_file}},
    {"RootRemovedBetweenConnections", {root_in_folder}, {}, {[](Layout& l) { l.remove(m().root_hash + ".0"); }}},

    // Forms of the files.
    {"ListInDerForm", {root_in_folder, [](Layout& l) { l.put(m().list_hash + ".r0", m().list_der); }}, {}, {}},
    {"RootInDerForm", {[](Layout& l) { l.put(m().root_hash + ".0", m().root_der); }}, {}, {}},
    {"ListThenAMalformedBlock",
     {root_in_folder, [](Layout& l) { l.put(m().list_hash + ".r0", m().list_pem + m().malformed_block); }}, {}, {}},
    {"RootThenAMalformedBlock", {[](Layout& l) { l.put(m().root_hash + ".0", m().root_pem + m().malformed_block); }},
     {}, {}},
    {"RootThenAMalformedBlockInTheFile", {[](Layout& l) { l.add_to_file(m().root_pem + m().malformed_block); }}, {},
     {}},

    // Forms of the names.
    {"ListAtAnUpperCaseName", {root_in_folder, [](Layout& l) { l.put(upper(m().list_hash) + ".r0", m().list_pem); }},
     {}, {}},
    {"RootAtAnUpperCaseName", {[](Layout& l) { l.put(upper(m().root_hash) + ".0", m().root_pem); }}, {}, {}},
    {"ListWithALongSuffix", {root_in_folder, [](Layout& l) { l.put(m().list_hash + ".r0000000000", m().list_pem); }},
     {}, {}},
    {"RootWithALongSuffix", {[](Layout& l) { l.put(m().root_hash + ".0000000000", m().root_pem); }}, {}, {}},
    {"ListInACertificateNamedFile", {root_in_folder, [](Layout& l) { l.put(m().list_hash + ".0", m().list_pem); }},
     {}, {}},
    {"RootInAListNamedFile", {[](Layout& l) { l.put(m().root_hash + ".r0", m().root_pem); }}, {}, {}},
    {"ListUnderTheRootsHash", {root_in_folder, [](Layout& l) { l.put(m().root_hash + ".r0", m().list_pem); }}, {},
     {}},
    {"JunkListBeforeARevokingOne",
     {root_in_folder, [](Layout& l) { l.put(m().list_hash + ".r0", "junk\n"); },
      [](Layout& l) { l.put(m().list_hash + ".r1", m().list_pem); }},
     {}, {}},

    // The issuer's name already known when the folder holds the root.
    {"ExpiredRootOfTheNameInTheFile", {[](Layout& l) { l.add_to_file(m().expired_root_pem); }, root_in_folder}, {},
     {}},
    // An expired root and a valid one of the same name and key, in every
    // order the file and the folders give them: the file is searched first,
    // the folder only for a name the store does not hold yet.
    {"ExpiredRootOfTheNameInTheFolder", {root_in_file, [](Layout& l) { l.put(m().root_hash + ".0", m().expired_root_pem); }},
     {}, {}},
    {"ExpiredRootOfTheNameInAnEarlierFolder",
     {[](Layout& l) { l.put(m().root_hash + ".0", m().expired_root_pem); },
      [](Layout& l) { l.put(m().root_hash + ".0", m().root_pem, Folder::Later); }},
     {}, {}, true},
    {"ExpiredRootOfTheNameAtTheFoldersFirstSuffix",
     {[](Layout& l) { l.put(m().root_hash + ".0", m().expired_root_pem); },
      [](Layout& l) { l.put(m().root_hash + ".1", m().root_pem); }},
     {}, {}},
    {"ExpiredRootBeforeTheRootInTheFile", {[](Layout& l) { l.add_to_file(m().expired_root_pem + m().root_pem); }}, {},
     {}},
    {"ExpiredRootAfterTheRootInTheFile", {[](Layout& l) { l.add_to_file(m().root_pem + m().expired_root_pem); }}, {},
     {}},
    {"ExpiredRootOfTheNameInTheFileTheRootAddedToTheFolderBetweenConnections",
     {[](Layout& l) { l.add_to_file(m().expired_root_pem); }}, {}, {root_in_folder}},
    {"ExpiredRootOfTheNameAddedToTheFileBetweenConnections", {root_in_folder}, {},
     {[](Layout& l) { l.add_to_file(m().expired_root_pem); }}},
    {"ExpiredRootOfTheNameInTheFileTheRootInTheFolderAfterTheSetUp",
     {[](Layout& l) { l.add_to_file(m().expired_root_pem); }}, {root_in_folder}, {}},
    {"OtherKeyRootOfTheNameInTheFile", {[](Layout& l) { l.add_to_file(m().other_key_root_pem); }, root_in_folder}, {},
     {}, false, Host::Name, [] { return leaf(&Materials::leaf_under_key_named_intermediate); }},
    {"OtherKeyRootOfTheNameInAnEarlierFolder",
     {[](Layout& l) { l.put(m().root_hash + ".0", m().other_key_root_pem); },
      [](Layout& l) { l.put(m().root_hash + ".0", m().root_pem, Folder::Later); }},
     {}, {}, true, Host::Name, [] { return leaf(&Materials::leaf_under_key_named_intermediate); }},
    {"OtherKeyRootOfTheNameInTheFileAndTheRootThere",
     {[](Layout& l) { l.add_to_file(m().other_key_root_pem + m().root_pem); }}, {}, {}, false, Host::Name,
     [] { return leaf(&Materials::leaf_under_key_named_intermediate); }},

    // A FIFO where no look-up for this chain goes.
    {"FifoOfAnotherHashInTheFolder", {root_in_folder, [](Layout& l) { l.fifo("0badc0de.r0"); }}, {}, {}},

    // Host-name rules, the root in the file.
    {"LeafByItsName", {root_in_file}, {}, {}},
    {"LeafByItsAddress", {root_in_file}, {}, {}, false, Host::Address},
    {"AddressNotInTheLeaf", {root_in_file}, {}, {}, false, Host::Address,
     [] { return leaf(&Materials::names_localhost_only); }},
    {"NameOnlyInTheCommonName", {root_in_file}, {}, {}, false, Host::Name,
     [] { return leaf(&Materials::common_name_only); }},
    {"AddressOnlyInTheCommonName", {root_in_file}, {}, {}, false, Host::Address,
     [] { return leaf(&Materials::address_in_common_name_only); }},
    {"CommonNameBesideAnotherAlternativeName", {root_in_file}, {}, {}, false, Host::Name,
     [] { return leaf(&Materials::common_name_beside_another_name); }},
    {"WildcardUnderTheName", {root_in_file}, {}, {}, false, Host::Name,
     [] { return leaf(&Materials::wildcard_under_localhost); }},
    {"BareWildcard", {root_in_file}, {}, {}, false, Host::Name, [] { return leaf(&Materials::bare_wildcard); }},
    {"NameInUpperCase", {root_in_file}, {}, {}, false, Host::Name, [] { return leaf(&Materials::upper_case_name); }},
    {"WildcardOfTheAddress", {root_in_file}, {}, {}, false, Host::Address,
     [] { return leaf(&Materials::wildcard_of_the_address); }},
};

// ---- OpenSSL's own answer -------------------------------------------------------

struct Verdict {
    bool accepted = false;
    std::string problem;
};

// A store of OpenSSL's default paths with the transport's revocation flags,
// verifying as a TLS client does: the server purpose, a missing revocation
// list let pass as the transport lets it pass, then the host-name check.
class OpenSslVerdicts {
public:
    OpenSslVerdicts() : m_store(X509_STORE_new(), X509_STORE_free)
    {
        X509_STORE_set_default_paths(m_store.get());
        X509_STORE_set_flags(m_store.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }

    Verdict verify(KeyAndCert const& server, std::string const& host) const
    {
        std::unique_ptr<X509_STORE_CTX, void (*)(X509_STORE_CTX*)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(sk_X509_new_null(),
                                                                             [](STACK_OF(X509)* s) { sk_X509_free(s); });
        for (auto const& link : server.chain)
            sk_X509_push(untrusted.get(), link.get());
        X509_STORE_CTX_init(ctx.get(), m_store.get(), server.cert.get(), untrusted.get());
        X509_STORE_CTX_set_default(ctx.get(), "ssl_server");
        X509_STORE_CTX_set_verify_cb(ctx.get(), [](int ok, X509_STORE_CTX* c) {
            return ok || X509_STORE_CTX_get_error(c) == X509_V_ERR_UNABLE_TO_GET_CRL ? 1 : 0;
        });
        if (X509_verify_cert(ctx.get()) != 1)
            return {false, X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()))};
        unsigned char address[16];
        const bool matches = inet_pton(AF_INET, host.c_str(), address) == 1
                                 ? X509_check_ip_asc(server.cert.get(), host.c_str(), 0) == 1
                                 : X509_check_host(server.cert.get(), host.c_str(), host.size(), 0, nullptr) == 1;
        if (!matches)
            return {false, ServerCertVerification::kHostMismatchText};
        return {true, ""};
    }

private:
    std::unique_ptr<X509_STORE, void (*)(X509_STORE*)> m_store;
};

// Keeps the process's trust locations and puts them back.
class TrustLocationsKept {
public:
    TrustLocationsKept()
    {
        trust_test_ca();
        m_file = std::getenv("SSL_CERT_FILE");
        m_folder = std::getenv("SSL_CERT_DIR");
    }
    ~TrustLocationsKept()
    {
        ::setenv("SSL_CERT_FILE", m_file.c_str(), 1);
        ::setenv("SSL_CERT_DIR", m_folder.c_str(), 1);
    }
    TrustLocationsKept(TrustLocationsKept const&) = delete;
    TrustLocationsKept& operator=(TrustLocationsKept const&) = delete;

private:
    std::string m_file;
    std::string m_folder;
};

void apply_steps(Steps const& steps, Layout& layout)
{
    for (auto const& step : steps)
        step(layout);
}

class TrustDecision : public ::testing::TestWithParam<TrustRow> {
protected:
    void apply(Steps const& steps, Layout& layout)
    {
        for (auto const& step : steps)
            step(layout);
    }

    TrustLocationsKept m_kept;
    TempDir m_accepted_store;
};

Verdict transport_verdict(std::shared_ptr<TlsClientContext> const& context, std::string const& store_folder,
                          std::string const& url)
{
    HttpsXmlClient::Options options;
    options.cert_store_folder = store_folder;
    options.tls_context = context;
    HttpsXmlClient client(options);
    // The client's own connect limit; a result must come before it.
    const Result result = connect_and_wait(client, url, Security::MODE_STRICT, std::chrono::seconds(20)).result;
    EXPECT_NE(result.value, Result::CONNECT_TIMEOUT);
    if (result.value == Result::CONNECT_OK && result.cert_verified)
        return {true, ""};
    EXPECT_EQ(result.value, Result::CONNECT_CERT_FAILURE) << result.err_msg;
    return {false, result.err_msg};
}

TEST_P(TrustDecision, IsOpenSsls)
{
    TrustRow const& row = GetParam();
    KeyAndCert const& server_cert = row.server ? *row.server() : halv_test::test_pki().leaf;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(server_cert));
    const std::string host = row.host == Host::Address ? "127.0.0.1" : "localhost";
    const std::string url = host + ":" + std::to_string(server.port());
    for (const bool set_up_ahead : {false, true}) {
        SCOPED_TRACE(set_up_ahead ? "trust set up ahead" : "trust set up by the first connection");
        Layout layout(row.two_folders);
        apply(row.before, layout);
        auto context = std::make_shared<TlsClientContext>();
        std::optional<OpenSslVerdicts> openssl;
        if (set_up_ahead) {
            context->read_system_trust_ahead();
            openssl.emplace();
        }
        std::string file_read = read_file(layout.file());
        apply(row.ahead, layout);
        if (!openssl)
            openssl.emplace();
        for (int connection = 1; connection <= 2; ++connection) {
            SCOPED_TRACE("connection " + std::to_string(connection));
            if (connection == 2)
                apply(row.between, layout);
            // A changed trust file is read again by the next connection.
            if (read_file(layout.file()) != file_read) {
                openssl.emplace();
                file_read = read_file(layout.file());
            }
            // Each verification is a fresh OpenSSL's: what an earlier one
            // found in the folder never weighs in.
            const Verdict expected = openssl->verify(server_cert, host);
            openssl.emplace();
            const Verdict seen = transport_verdict(context, m_accepted_store.path(), url);
            EXPECT_EQ(seen.accepted, expected.accepted) << "OpenSSL: " << expected.problem << "; transport: " << seen.problem;
            EXPECT_EQ(seen.problem, expected.problem);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrustDecision, ::testing::ValuesIn(kTrustRows),
                         [](::testing::TestParamInfo<TrustRow> const& info) { return std::string(info.param.name); });

// ---- a fresh OpenSSL process -----------------------------------------------------

// What `openssl verify` says of the chain a server presents, started at this
// moment with the layout's trust file and folders: "" when it accepts,
// else its error text. It checks no revocation, so the rows it serves hold no
// list.
std::string openssl_program_problem(KeyAndCert const& server, std::string const& host)
{
    const TempDir folder;
    write_file(folder.file("leaf.pem"), server.cert_pem());
    std::string chain;
    for (auto const& link : server.chain)
        chain += halv_test::to_pem(link.get());
    write_file(folder.file("chain.pem"), chain);
    // Without -CAfile and -CApath it reads OpenSSL's default paths, which the
    // layout's SSL_CERT_FILE and SSL_CERT_DIR name, as the transport does.
    const std::string command = "openssl verify -untrusted '" + folder.file("chain.pem") +
                                "' -purpose sslserver -verify_hostname '" + host + "' '" + folder.file("leaf.pem") +
                                "' 2>&1";
    FILE* program = ::popen(command.c_str(), "r");
    EXPECT_NE(program, nullptr) << command;
    if (program == nullptr)
        return "not run";
    std::string said;
    char buffer[512];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, program)) > 0;)
        said.append(buffer, got);
    const int status = ::pclose(program);
    if (status == 0 && said.find(": OK") != std::string::npos)
        return "";
    // "error 10 at 2 depth lookup: certificate has expired"
    const std::string marker = "depth lookup: ";
    const size_t at = said.find(marker);
    EXPECT_NE(at, std::string::npos) << said;
    if (at == std::string::npos)
        return said;
    const size_t from = at + marker.size();
    return said.substr(from, said.find('\n', from) - from);
}

// The layouts of roots alone (no revocation list, the leaf by its name), the
// transport set against the `openssl` program run at each connection: its
// first and its second sign-in decide as a fresh process does.
std::vector<TrustRow> rows_of_roots_alone()
{
    std::vector<TrustRow> rows;
    for (TrustRow const& row : kTrustRows) {
        const std::string name = row.name;
        const bool roots = name.rfind("ExpiredRoot", 0) == 0 || name.rfind("OtherKeyRoot", 0) == 0 ||
                           name.rfind("RootInThe", 0) == 0 || name.rfind("RootAdded", 0) == 0 ||
                           name.rfind("RootRemoved", 0) == 0;
        if (roots && row.host == Host::Name)
            rows.push_back(row);
    }
    return rows;
}

class TrustDecisionOfAFreshProcess : public TrustDecision {
};

TEST_P(TrustDecisionOfAFreshProcess, IsTheOpenSslPrograms)
{
    TrustRow const& row = GetParam();
    KeyAndCert const& server_cert = row.server ? *row.server() : halv_test::test_pki().leaf;
    halv_test::TlsTestServer server(halv_test::test_pki().identity(server_cert));
    const std::string url = "localhost:" + std::to_string(server.port());
    Layout layout(row.two_folders);
    apply(row.before, layout);
    auto context = std::make_shared<TlsClientContext>();
    context->read_system_trust_ahead();
    apply(row.ahead, layout);
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        if (connection == 2)
            apply(row.between, layout);
        const std::string expected = openssl_program_problem(server_cert, "localhost");
        const Verdict seen = transport_verdict(context, m_accepted_store.path(), url);
        EXPECT_EQ(seen.accepted, expected.empty()) << "openssl: " << expected << "; transport: " << seen.problem;
        EXPECT_EQ(seen.problem, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrustDecisionOfAFreshProcess, ::testing::ValuesIn(rows_of_roots_alone()),
                         [](::testing::TestParamInfo<TrustRow> const& info) { return std::string(info.param.name); });

// The upper-case rows mean something only where a hash has letters.
TEST(TrustDecisionLayouts, HashesHaveLetters)
{
    EXPECT_NE(upper(materials().root_hash), materials().root_hash);
    EXPECT_NE(upper(materials().list_hash), materials().list_hash);
}

// ---- the trust file changing while the process runs ------------------------------

// What changes between two sign-ins of one process: update-ca-certificates
// rewrites the bundle without a root, a revocation list is appended, or
// another file of the same size takes the file's place (its times set to the
// old file's, so that only its identity tells them apart).
struct FileChange {
    const char* name;
    Steps before;
    Step change;
};

void PrintTo(FileChange const& row, std::ostream* out)
{
    *out << row.name;
}

void replace_file_keeping_size_and_times(std::string const& path, std::string const& content)
{
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    ASSERT_EQ(content.size(), static_cast<size_t>(old.st_size)) << "the replacement must have the same size";
    const std::string next = path + ".new";
    write_file(next, content);
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
}

const FileChange kFileChanges[] = {
    {"RootRemovedFromTheFile", {[](Layout& l) { l.add_to_file(m().expired_root_pem + m().root_pem); }},
     [](Layout& l) { write_file(l.file(), m().expired_root_pem); }},
    {"ListAppendedToTheFile", {root_in_file}, list_in_file},
    {"AnotherFileOfTheSameSizeInItsPlace", {root_in_file},
     [](Layout& l) { replace_file_keeping_size_and_times(l.file(), m().other_key_root_pem); }},
};

class TrustFileChange : public ::testing::TestWithParam<FileChange> {
protected:
    TrustLocationsKept m_kept;
    TempDir m_accepted_store;
};

void expect_as_fresh_openssl(Verdict const& seen, FreshVerdict const& expected)
{
    EXPECT_EQ(seen.accepted, expected.accepted) << "OpenSSL: " << expected.problem << "; transport: " << seen.problem;
    EXPECT_EQ(seen.problem, expected.problem);
}

TEST_P(TrustFileChange, IsSeenAtTheNextSignInAsAFreshOpenSslClientSeesIt)
{
    FileChange const& row = GetParam();
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    const std::string url = "localhost:" + std::to_string(server.port());
    Layout layout(false);
    apply_steps(row.before, layout);
    const std::shared_ptr<TlsClientContext> context = default_tls_client_context();
    context->read_system_trust_ahead();

    const FreshVerdict before = fresh_openssl_verdict(server.port(), "localhost");
    expect_as_fresh_openssl(transport_verdict(context, m_accepted_store.path(), url), before);
    row.change(layout);
    const FreshVerdict after = fresh_openssl_verdict(server.port(), "localhost");
    ASSERT_NE(before.accepted, after.accepted) << "the change must matter to OpenSSL";
    {
        const LogCapture log;
        ASSERT_EQ(default_tls_client_context(), context) << "the same context serves the next sign-in";
        expect_as_fresh_openssl(transport_verdict(context, m_accepted_store.path(), url), after);
        EXPECT_TRUE(log.contains("has changed; reading the system's trust again")) << log.joined();
    }
    {
        // Unchanged since: not read again, and decided the same.
        const LogCapture log;
        expect_as_fresh_openssl(transport_verdict(context, m_accepted_store.path(), url), after);
        EXPECT_FALSE(log.contains("reading the system's trust again")) << log.joined();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TrustFileChange, ::testing::ValuesIn(kFileChanges),
                         [](::testing::TestParamInfo<FileChange> const& info) { return std::string(info.param.name); });

// ---- the end of the process ------------------------------------------------------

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

// A process may end while the trust is still being set up ahead (the user
// quits as the first page shows): OpenSSL's clean-up at exit, which can come
// before the context goes, waits for the set-up instead of freeing what it
// uses. The trust file here takes a while to read.
TEST(TrustSetUpAhead, AProcessEndingDuringTheSetUpEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the process that ends (this test run again on its own), a handler
    // registered before OpenSSL's runs after its clean-up and holds the exit
    // back a while: a set-up still going then meets what the clean-up freed,
    // where it would otherwise often be cut short by the exit first.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    // That run makes a folder of its own and ends without removing it: it
    // makes it in here, which this run removes.
    const halv_test::TemporaryTmpdir scratch;
    // What the set-up thread holds when the process ends is left to the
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

// FIFOs in the trust's places, which a read would wait on for ever: a
// process that set its trust up ahead, and made a verified connection where
// it can, still ends when it quits. (A test that fails here hangs until the
// test runner's limit.)
TEST(TrustSetUpAhead, FifosInTheTrustDoNotHoldTheEndOfTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const halv_test::TemporaryTmpdir scratch;
    const LeakCheckOffInChildren leak_check_off;
    const TrustLocationsKept kept;
    {
        SCOPED_TRACE("a FIFO of another hash in the folder");
        Layout layout(false);
        root_in_folder(layout);
        layout.fifo("0badc0de.r0");
        EXPECT_EXIT(
            {
                static auto* const context =
                    new std::shared_ptr<TlsClientContext>(std::make_shared<TlsClientContext>());
                (*context)->read_system_trust_ahead();
                bool accepted = false;
                {
                    // The server's threads end with it, before the process
                    // does: OpenSSL's clean-up at exit must not meet them.
                    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
                    const TempDir store;
                    accepted = transport_verdict(*context, store.path(), server.address()).accepted;
                }
                std::exit(accepted ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    {
        SCOPED_TRACE("a FIFO as the trust file");
        Layout layout(false);
        root_in_folder(layout);
        layout.fifo("trust-fifo.pem");
        ::setenv("SSL_CERT_FILE", (std::string(std::getenv("SSL_CERT_DIR")) + "/trust-fifo.pem").c_str(), 1);
        EXPECT_EXIT(
            {
                static auto* const context =
                    new std::shared_ptr<TlsClientContext>(std::make_shared<TlsClientContext>());
                (*context)->read_system_trust_ahead();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A trust file that is a FIFO gives its certificates once, as OpenSSL reads
// it once: the store made from it serves every later connection, and the
// FIFO is never opened again (a second read would wait for a writer that
// never comes).
TEST(TrustFileAsFifo, IsReadOnceAndServesEveryConnection)
{
    const TrustLocationsKept kept;
    const TempDir folder;
    const std::string fifo = folder.path() + "/trust-fifo.pem";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("SSL_CERT_FILE", fifo.c_str(), 1);
    ::setenv("SSL_CERT_DIR", folder.path().c_str(), 1);
    // Feeds the test CA to every reader, counting them, until told to stop.
    std::atomic<int> reads{0};
    std::atomic<bool> stop{false};
    const std::string pem = halv_test::test_pki().ca.cert_pem();
    std::thread feeder([&] {
        for (;;) {
            const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for a reader
            if (stop) {
                ::close(fd);
                return;
            }
            ++reads;
            EXPECT_EQ(::write(fd, pem.data(), pem.size()), static_cast<ssize_t>(pem.size()));
            ::close(fd);
            // Until that reader has let go, opening for writing would not
            // wait for the next one.
            for (int probe; (probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;) {
                ::close(probe);
                std::this_thread::yield();
            }
        }
    });
    auto context = std::make_shared<TlsClientContext>();
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    const TempDir store;
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        EXPECT_TRUE(transport_verdict(context, store.path(), server.address()).accepted);
    }
    EXPECT_EQ(reads, 1);
    stop = true;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // ends the feeder's wait
    feeder.join();
    ::close(reader);
}

}  // namespace
