// System trust on Windows: the walk over the user's system stores and the
// chain verdicts Windows gives, on certificates made for this run.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "broker_log_capture.h"
#include "platform/windows/AlwaysBadCertVerifier.h"
#include "platform/windows/CertExtractorWin.h"
#include "platform/windows/CertVerifierWin.h"
#include "broker_client_utils/CertVerifierFactory.h"
#include "windows_child.h"
#include "tests/platform/windows/system_store_cleanup.h"

namespace {

using windows_test::BrokerLogCapture;
using Der = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector rather than an error; SetUp turns that into a
// failure. Binary mode keeps Windows from translating bytes that look like line ends.
Der read_certificate(const char* name)
{
    const std::string path = windows_test::path_from_environment("HALV_TRUST_CERT_DIR") + "\\" + name + ".der";
    std::ifstream file(path, std::ios::binary);
    return Der(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Puts a certificate into one of the user's system stores for the object's
// life. The store is closed in between, as the system writes it out then.
class InSystemStore {
public:
    InSystemStore(const char* store_name, const Der& der) : m_store_name(store_name), m_der(der)
    {
        HCERTSTORE store = CertOpenSystemStoreA(0, store_name);
        if (store == nullptr || der.empty())
            return;
        // Replacing an existing entry lets a run succeed when an earlier one was cut short and
        // left its certificate behind. The destructor then takes that one out as well.
        m_added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
        CertCloseStore(store, 0);
    }
    // Only a certificate that was really added is removed, so a failed or empty set-up leaves the
    // user's store alone.
    ~InSystemStore()
    {
        if (m_added)
            remove_from_system_store(m_store_name, m_der);
    }
    bool added() const { return m_added; }

private:
    // Only the pointer is kept, and the destructor still uses it, so pass a string literal or
    // something that outlives the object.
    const char* m_store_name;
    // A copy, because the destructor has to find the certificate again by its bytes.
    Der m_der;
    bool m_added = false;
};

class SystemTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ca = read_certificate("ca");
        m_leaf = read_certificate("leaf");
        m_expired = read_certificate("expired");
        m_self_signed = read_certificate("self_signed");
        // A fatal failure here makes the test body be skipped, so missing files show up as this
        // message and not as odd chain verdicts.
        ASSERT_FALSE(m_ca.empty() || m_leaf.empty() || m_expired.empty() || m_self_signed.empty())
            << "the certificates of make_trust_certs.sh are missing";
    }
    Der m_ca, m_leaf, m_expired, m_self_signed;
};

TEST_F(SystemTrust, TheWalkListsCaBeforeRootAndFindsAddedCertificates)
{
    InSystemStore root("ROOT", m_ca);
    // The leaf is no CA certificate, but the walk goes by the store a certificate lies in, so it
    // serves as the one to find under "CA".
    InSystemStore intermediate("CA", m_leaf);
    ASSERT_TRUE(root.added() && intermediate.added());

    const auto found = CertExtractorWin::GetEncodedCertificates();
    // From the first ROOT entry to the end nothing else may follow. If no ROOT entry were found,
    // the range would be empty and the check below would pass; the later search for m_ca in ROOT
    // catches that.
    const auto first_root = std::find_if(found.begin(), found.end(), [](const auto& c) { return c.store == "ROOT"; });
    EXPECT_TRUE(std::all_of(first_root, found.end(), [](const auto& c) { return c.store == "ROOT"; }))
        << "a CA certificate came after the ROOT ones";
    const auto in = [&](const char* store, const Der& der) {
        return std::any_of(found.begin(), found.end(),
                           [&](const auto& c) { return c.store == store && c.der == der; });
    };
    EXPECT_TRUE(in("ROOT", m_ca));
    EXPECT_TRUE(in("CA", m_leaf));
    // The leaf was added to CA alone, so finding it under ROOT would mean that the walk mixes up
    // its store labels.
    EXPECT_FALSE(in("ROOT", m_leaf));
}

// Each row changes where the CA lies or which certificate is judged. With the same leaf, a CA in
// the verifier's memory store completes the chain but earns no trust, while the same CA in ROOT
// makes it valid.
TEST_F(SystemTrust, ChainVerdicts)
{
    struct Case {
        const char* label;
        const Der* certificate;
        const char* name;
        bool ca_in_memory_store;
        bool ca_in_root;
        bool verified;
        std::vector<std::string> lines;
    } cases[] = {
        {"CA only in the memory store", &m_leaf, "leaf.test", true, false, false,
         {"verify_certificate: Certificate chain has an untrusted root",
          "verify_certificate: Certificate \"leaf.test\" fails verification"}},
        {"CA in ROOT", &m_leaf, "leaf.test", false, true, true,
         {"verify_certificate: Certificate chain is valid, \"leaf.test\" certificate is verified"}},
        {"expired leaf", &m_expired, "expired.test", false, true, false,
         {"verify_certificate: Certificate or certificate chain has time-validity error",
          "verify_certificate: Certificate \"expired.test\" fails verification"}},
        {"self-signed leaf", &m_self_signed, "self_signed.test", false, false, false,
         {"verify_certificate: Certificate chain has an untrusted root",
          "verify_certificate: Certificate \"self_signed.test\" fails verification"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CertVerifierWin verifier;
        if (c.ca_in_memory_store) {
            ASSERT_TRUE(verifier.addEncodedCertificate(m_ca.data(), m_ca.size()));
        }
        // An empty certificate is never added, so rows without a CA in ROOT run the same code and
        // added() answers false.
        const Der none;
        InSystemStore root("ROOT", c.ca_in_root ? m_ca : none);
        ASSERT_EQ(c.ca_in_root, root.added());
        // Starts after the certificates are in place, so the compared lines come from the
        // verification alone.
        BrokerLogCapture log;
        EXPECT_EQ(c.verified, verifier.verifyEncodedCertificate(c.certificate->data(), c.certificate->size()));
        EXPECT_EQ(c.lines, log.texts());
        // The code goes with the verdict: each line of a verified case carries 0, each line of a
        // refused one -500.
        for (const auto& line : log.lines())
            EXPECT_EQ(c.verified ? 0 : -500, line.code) << line.text;
    }
}

// Unreadable input, a null pointer with length 0 and an unreadable CA are all refused by a plain
// false. No line is logged, unlike for a certificate that can be read but fails its chain.
TEST_F(SystemTrust, BadBytesAreRefusedWithoutACrash)
{
    CertVerifierWin verifier;
    const Der garbage{0x30, 0x82, 0xff, 0xff, 0x01};
    BrokerLogCapture log;
    EXPECT_FALSE(verifier.verifyEncodedCertificate(garbage.data(), garbage.size()));
    EXPECT_FALSE(verifier.verifyEncodedCertificate(nullptr, 0));
    EXPECT_FALSE(verifier.addEncodedCertificate(garbage.data(), garbage.size()));
    EXPECT_TRUE(log.lines().empty());
}

// The Windows platform verifier never trusts on its own and keeps nothing.
TEST(AlwaysBadCertVerifier, TheFactoryMakesOneThatNeverTrusts)
{
    ICertVerifier* verifier = CertVerifierFactory::createCertificateVerifier(false);
    // The cast gives null both for a null result and for a verifier of another class, so one check
    // covers both.
    ASSERT_NE(nullptr, dynamic_cast<AlwaysBadCertVerifier*>(verifier));
    x509_st* any = reinterpret_cast<x509_st*>(verifier);  // never looked at
    // Adding reports success although it changes nothing: the verification of the same pointer
    // below still fails.
    EXPECT_TRUE(verifier->addCertificate(any));
    EXPECT_FALSE(verifier->verifyCertificate(any));
    // The factory hands out a raw pointer that the caller owns.
    delete verifier;
}

} // namespace
