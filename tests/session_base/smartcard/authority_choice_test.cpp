// Which of the card's certificates fit a broker's certificate request is
// OpenSSL's decision: the authorities the broker names, read in the
// transport's handshake, compared by the client's rule, must pick exactly the
// certificates OpenSSL's own check (SSL_check_chain's issuer-name flag) picks
// in a handshake with the same server. Names are made at test time in every
// encoding a CA uses, TLS 1.2 and 1.3, brokers that ask and that insist.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "broker_https_xml_client/HttpsXmlClient.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "tests/fixtures/patience.h"
#include "tests/fixtures/tls/tls_test_server.h"

namespace {

using Name = std::shared_ptr<X509_NAME>;

struct Attribute {
    int nid;
    int type;  // V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING, V_ASN1_BMPSTRING
    std::string text;  // UTF-8; written as the type wants it
};

// UTF-8 to UCS-2 big-endian, as a BMPString holds it (the test's texts stay in the BMP).
std::string bmp(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned code = static_cast<unsigned char>(utf8[i]);
        size_t more = code < 0x80 ? 0 : code < 0xe0 ? 1 : 2;
        code &= more == 0 ? 0x7f : more == 1 ? 0x1f : 0x0f;
        for (size_t k = 1; k <= more; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xff);
        i += more + 1;
    }
    return out;
}

Name make_name(const std::vector<Attribute>& attributes)
{
    Name name(X509_NAME_new(), X509_NAME_free);
    for (const Attribute& a : attributes) {
        const std::string bytes = a.type == V_ASN1_BMPSTRING ? bmp(a.text) : a.text;
        // A string type, not an MBSTRING flag: the bytes go in as they are,
        // past the lengths a CA's profile allows.
        X509_NAME_add_entry_by_NID(name.get(), a.nid, a.type, reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), -1, 0);
    }
    return name;
}

Name cn(const std::string& text, int type = V_ASN1_UTF8STRING)
{
    return make_name({{NID_commonName, type, text}});
}

EVP_PKEY* card_key()
{
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    return key;
}

// A card certificate issued under `issuer` (its name is all that counts here).
std::shared_ptr<X509> card_certificate(const Name& issuer, const std::string& subject)
{
    std::shared_ptr<X509> certificate(X509_new(), X509_free);
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), card_key());
    X509_set_subject_name(certificate.get(), cn(subject).get());
    X509_set_issuer_name(certificate.get(), issuer.get());
    X509_sign(certificate.get(), card_key(), EVP_sha256());
    return certificate;
}

std::string long_name(char last)
{
    return std::string(255, 'A') + std::string(45, last);
}

struct Card {
    std::string label;
    std::shared_ptr<X509> certificate;
};

// The card's certificates: each issuer name spelled as its CA spells it.
const std::vector<Card>& cards()
{
    static const std::vector<Card> all = {
        {"test-ca", card_certificate(make_name({{NID_organizationName, V_ASN1_UTF8STRING, "Halvane"},
                                                {NID_commonName, V_ASN1_UTF8STRING, "Test CA"}}),
                                     "user of Test CA")},
        {"pruefstelle", card_certificate(cn("Prüfstelle Ost"), "user of Prüfstelle")},
        {"long-x", card_certificate(cn(long_name('X')), "user of the long X")},
        {"long-y", card_certificate(cn(long_name('Y')), "user of the long Y")},
        {"intermediate", card_certificate(cn("Halvane Intermediate"), "user of the intermediate")},
        {"cross", card_certificate(cn("Cross CA"), "user of the cross-signed CA")},
    };
    return all;
}

std::vector<SmartcardCertificate> card_offer()
{
    std::vector<SmartcardCertificate> offer;
    for (size_t i = 0; i < cards().size(); ++i) {
        SmartcardCertificate c;
        c.id = {static_cast<unsigned char>(i)};
        unsigned char* out = nullptr;
        const int length = i2d_X509(cards()[i].certificate.get(), &out);
        c.der.assign(out, out + length);
        OPENSSL_free(out);
        offer.push_back(c);
    }
    return offer;
}

struct Row {
    const char* name;
    std::vector<Name> requested;
};

std::vector<Row> rows()
{
    return {
        {"PrintableString", {make_name({{NID_organizationName, V_ASN1_PRINTABLESTRING, "Halvane"},
                                        {NID_commonName, V_ASN1_PRINTABLESTRING, "Test CA"}})}},
        {"BMPString", {make_name({{NID_organizationName, V_ASN1_BMPSTRING, "Halvane"},
                                  {NID_commonName, V_ASN1_BMPSTRING, "Test CA"}})}},
        {"LowerCase", {make_name({{NID_organizationName, V_ASN1_UTF8STRING, "halvane"},
                                  {NID_commonName, V_ASN1_UTF8STRING, "test ca"}})}},
        {"ExtraSpaces", {make_name({{NID_organizationName, V_ASN1_UTF8STRING, "  Halvane "},
                                    {NID_commonName, V_ASN1_UTF8STRING, "Test    CA"}})}},
        {"NonAsciiBmp", {cn("Prüfstelle Ost", V_ASN1_BMPSTRING)}},
        {"NonAsciiOtherCase", {cn("PRÜFSTELLE OST")}},
        {"LongNamesSharingTheirStart", {cn(long_name('X'))}},
        {"RootOfTheIntermediate", {cn("Halvane Root")}},
        {"Intermediate", {cn("Halvane Intermediate")}},
        {"CrossSignedCaAndOthers", {cn("Nobody"), cn("Cross CA"), cn("Halvane Root")}},
        {"Nobody", {cn("Nobody")}},
        {"NoneNamed", {}},
    };
}

// OpenSSL's own verdict: in a handshake with the server, its certificate
// callback checks each certificate with SSL_check_chain and presents none.
std::set<size_t> openssl_choice(uint16_t port)
{
    std::set<size_t> chosen;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    bool asked = false;
    struct State {
        std::set<size_t>* chosen;
        bool* asked;
    } state{&chosen, &asked};
    SSL_set_cert_cb(
        ssl,
        [](SSL* s, void* arg) -> int {
            auto* st = static_cast<State*>(arg);
            *st->asked = true;
            for (size_t i = 0; i < cards().size(); ++i)
                if (SSL_check_chain(s, cards()[i].certificate.get(), card_key(), nullptr) & CERT_PKEY_ISSUER_NAME)
                    st->chosen->insert(i);
            return 1;
        },
        &state);
    SSL_connect(ssl);
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    EXPECT_TRUE(asked) << "OpenSSL was never asked for a certificate";
    return chosen;
}

// The client's: the authorities its transport read in its own handshake,
// and its rule over the card's certificates.
std::set<size_t> client_choice(const std::string& url)
{
    HttpsXmlClient client;
    bool answered = false;
    client.connect(url, Security::MODE_NO_VERIFY, [&answered](IHttpsXmlClient::ConnectResult) { answered = true; },
                   std::nullopt, "443");
    halv_test::poll_patiently(
        [&] {
            client.update(false);
            return answered;
        },
        "the handshake with the broker", std::chrono::milliseconds(1));
    EXPECT_TRUE(client.certificate_requested());
    std::set<size_t> chosen;
    for (const SmartcardCertificate& c : certificates_fitting_authorities(card_offer(), client.requested_authorities()))
        chosen.insert(c.id.at(0));
    return chosen;
}

std::string labels(const std::set<size_t>& chosen)
{
    std::string text;
    for (size_t i : chosen)
        text += cards()[i].label + " ";
    return text.empty() ? "(none)" : text;
}

TEST(AuthorityChoice, TheClientOffersWhatOpenSslsRulePicksInEveryRow)
{
    for (const bool tls12 : {true, false}) {
        for (const bool insisting : {false, true}) {
            halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
            if (insisting)
                server.require_client_certificate(halv_test::test_pki().ca.cert_pem());
            else
                server.ask_for_client_certificate(halv_test::test_pki().ca.cert_pem());
            if (tls12)
                server.limit_to_tls12();
            for (const Row& row : rows()) {
                SCOPED_TRACE(std::string(row.name) + (tls12 ? ", TLS 1.2" : ", TLS 1.3") +
                             (insisting ? ", insisting" : ", asking"));
                std::vector<X509_NAME*> names;
                for (const Name& name : row.requested)
                    names.push_back(name.get());
                server.name_authorities(names);

                const std::set<size_t> expected = openssl_choice(server.port());
                const std::set<size_t> offered = client_choice(server.address());
                EXPECT_EQ(labels(offered), labels(expected));
            }
        }
    }
}

// The rows differ where they should: OpenSSL itself tells the encodings
// apart from other names (otherwise the table would show nothing).
TEST(AuthorityChoice, OpenSslsRuleSeparatesTheRowsItShould)
{
    halv_test::TlsTestServer server(halv_test::test_pki().identity(halv_test::test_pki().leaf));
    server.ask_for_client_certificate(halv_test::test_pki().ca.cert_pem());
    const auto choice_for = [&server](const Name& name) {
        server.name_authorities({name.get()});
        return labels(openssl_choice(server.port()));
    };
    EXPECT_EQ(choice_for(cn(long_name('X'))), "long-x ");
    EXPECT_EQ(choice_for(cn("Prüfstelle Ost", V_ASN1_BMPSTRING)), "pruefstelle ");
    EXPECT_EQ(choice_for(cn("Halvane Root")), "(none)");
}

}  // namespace
