// The accepted-certificate store file, byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "broker_client_utils/certificate_store.h"
#include "tests/broker_https_xml_client/transport_test_support.h"
#include "tests/fixtures/tls/test_certs.h"

using namespace transport_test;
using Security::certificate_store;

namespace {

// Start of a stored file, as tokens of a text archive. Strings are written as length, space and
// characters: 22 is the length of serialization::archive, just as 7 is that of srv.lan below.
const std::string kHeader = "22 serialization::archive 9 0 1 0\n";

// Both pointers are borrowed from the shared test PKI, which keeps ownership, so callers must not
// free them.
X509* leaf() { return halv_test::test_pki().leaf.cert.get(); }
X509* other() { return halv_test::test_pki().self_signed.cert.get(); }

// " 20 64 d0 ... d19 0 ... 0": digest length, array count and all 64 bytes.
std::string digest_tokens(X509* cert)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha1(), digest, &length);
    std::string text = " " + std::to_string(length) + " 64";
    // SHA-1 fills 20 bytes and the rest of digest is never written, so tokens 20 to 63 are put in
    // as 0 instead of being read from it.
    for (unsigned i = 0; i < 64; ++i)
        text += " " + std::to_string(i < length ? digest[i] : 0);
    return text;
}

// Same layout without a certificate, so the bytes are known in advance: 1 gives 1 to 20 and 100
// gives 100 to 119, each followed by 44 zeros. The leading space lets it follow the accepted flag
// directly.
std::string fixed_digest_tokens(unsigned first_byte)
{
    std::string text = " 20 64";
    for (unsigned i = 0; i < 64; ++i)
        text += " " + std::to_string(i < 20 ? first_byte + i : 0);
    return text;
}

TEST(CertificateStore, EmptyStoreFile)
{
    TempDir dir;
    certificate_store store;
    store.set_store_location(dir.path());
    ASSERT_TRUE(store.store());
    EXPECT_EQ(read_file(dir.file(".cert_store")), kHeader + "0 0 0\n");
}

TEST(CertificateStore, OneEntryFile)
{
    TempDir dir;
    certificate_store store;
    store.set_store_location(dir.path());
    store.add_certificate("srv.lan", leaf(), true);
    ASSERT_TRUE(store.store());
    // The second number after the header is the entry count. The 1 before the digest is the
    // accepted flag passed to add_certificate.
    EXPECT_EQ(read_file(dir.file(".cert_store")), kHeader + "0 1 0 0 0 7 srv.lan 0 0 1" + digest_tokens(leaf()) + "\n");
}

TEST(CertificateStore, TwoEntriesInKeyOrderWithClassInfoOnlyOnTheFirst)
{
    TempDir dir;
    certificate_store store;
    store.set_store_location(dir.path());
    store.add_certificate("zeta", leaf(), true);
    store.add_certificate("alpha one", other(), false);
    ASSERT_TRUE(store.store());
    // zeta was added first, but alpha one is written first. The first entry alone has two extra
    // zeros between host and accepted flag, so an entry's text depends on its position.
    EXPECT_EQ(read_file(dir.file(".cert_store")),
              kHeader + "0 2 0 0 0 9 alpha one 0 0 0" + digest_tokens(other()) + " 4 zeta 1" + digest_tokens(leaf()) + "\n");
}

TEST(CertificateStore, WritingLeavesNoTemporaryFileBehind)
{
    TempDir dir;
    certificate_store store;
    store.set_store_location(dir.path());
    store.add_certificate("h", leaf(), true);
    ASSERT_TRUE(store.store());
    // The second write goes over an existing file, a case the first one does not reach.
    ASSERT_TRUE(store.store());
    std::vector<std::string> names;
    DIR* folder = opendir(dir.path().c_str());
    // The filter skips . and .. but keeps longer dotted names, because .cert_store itself starts
    // with a dot and a leftover temporary file might too.
    while (dirent* entry = readdir(folder))
        if (entry->d_name[0] != '.' || std::string(entry->d_name).size() > 2)
            names.push_back(entry->d_name);
    closedir(folder);
    EXPECT_EQ(names, (std::vector<std::string>{".cert_store"}));
}

TEST(CertificateStore, UnwritablePlaceReportsOnStandardError)
{
    certificate_store store;
    store.set_store_location("/nonexistent-folder-for-test");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.store());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't write to cert store:output stream error\n");
}

TEST(CertificateStore, RoundTripAndComparisons)
{
    TempDir dir;
    {
        // Scoped so that this store is gone before the next one loads; the answers below can then
        // come only from the file.
        certificate_store store;
    store.set_store_location(dir.path());
        store.add_certificate("accepted.lan", leaf(), true);
        store.add_certificate("unaccepted.lan", leaf(), false);
        store.add_certificate("accepted.lan", other(), false);  // first entry stays
        store.store();
    }
    certificate_store fresh;
    fresh.set_store_location(dir.path());
    ASSERT_TRUE(fresh.load());
    // The second add for accepted.lan was ignored, so leaf still matches there and other differs
    // from an accepted certificate. Host names are compared with case, which makes ACCEPTED.lan
    // unknown.
    EXPECT_EQ(fresh.check_certificate("accepted.lan", leaf()), certificate_store::CERT_SAME);
    EXPECT_EQ(fresh.check_certificate("accepted.lan", other()), certificate_store::CERT_DIFFERS_FROM_ACCEPTED);
    EXPECT_EQ(fresh.check_certificate("unaccepted.lan", other()), certificate_store::CERT_DIFFERS_FROM_UNACCEPTED);
    EXPECT_EQ(fresh.check_certificate("ACCEPTED.lan", leaf()), certificate_store::CERT_UNKNOWN_HOST);
}

TEST(CertificateStore, GoldenFileLoadsWithSpacedHostAndDuplicateKeepsFirst)
{
    TempDir dir;
    // The host is read by its length, 8, so its two spaces survive, and a newline and tab serve as
    // separators. The file announces three entries, but the repeated host is dropped: bytes 1 to
    // 20 stay and two entries remain.
    write_file(dir.file(".cert_store"),
               kHeader + "0 3 0 0 0 8 my  host 0 0 1" + fixed_digest_tokens(1) + " 8 my  host 0" + fixed_digest_tokens(100) +
                   "\n\t4 next 0" + fixed_digest_tokens(7) + "\n");
    certificate_store store;
    store.set_store_location(dir.path());
    ASSERT_TRUE(store.load());
    ASSERT_EQ(store.entries().size(), 2u);
    auto const& first = store.entries().at("my  host");
    EXPECT_EQ(first.accepted, 1u);
    EXPECT_EQ(first.length, 20u);
    EXPECT_EQ(first.digest[0], 1);
    EXPECT_EQ(first.digest[19], 20);
    EXPECT_EQ(store.entries().at("next").digest[0], 7);
}

// Files that must not load; what the store held before stays.
struct BadFile {
    const char* name;
    std::string content;  // "-" means no file at all
    std::string message;   // "" means nothing is said: no store yet is no fault
    size_t entries_after;  // the store held one entry ("kept") before the load
};

void PrintTo(BadFile const& row, std::ostream* out) { *out << row.name; }

class BadStoreFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadStoreFile, LoadFailsWithTheArchiveText)
{
    TempDir dir;
    if (GetParam().content != "-")
        write_file(dir.file(".cert_store"), GetParam().content);
    certificate_store store;
    store.set_store_location(dir.path());
    store.add_certificate("kept", leaf(), true);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.load());
    const std::string said = GetParam().message.empty() ? "" : "Couldn't open cert store:" + GetParam().message + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
    EXPECT_EQ(store.entries().size(), GetParam().entries_after);
}

// A fault in the header leaves the kept entry alone. Once entries are being read the old ones are
// gone: a bad first entry leaves 0, and truncated_after_first_entry leaves 1, which is "a" and not
// "kept". In digest_length_too_long, substr(6) cuts off the leading 20 64 so that 65 64 takes its
// place, one more than the 64 bytes of the array.
INSTANTIATE_TEST_SUITE_P(
    Files, BadStoreFile,
    ::testing::Values(
        BadFile{"missing", "-", "", 1},
        BadFile{"empty", "", "input stream error", 1},
        BadFile{"signature", "22 serialization::archivX 9 0 1 0\n0 0 0\n", "invalid signature", 1},
        BadFile{"version_10", "22 serialization::archive 10 0 1 0\n0 0 0\n", "unsupported version", 1},
        BadFile{"version_19", "22 serialization::archive 19 0 1 0\n0 0 0\n", "unsupported version", 1},
        BadFile{"array_too_long", kHeader + "0 1 0 0 0 1 h 0 0 1 20 65" + std::string(65 * 2, ' ') + "\n",
                "array size too short", 0},
        BadFile{"digest_length_too_long", kHeader + "0 1 0 0 0 1 h 0 0 1 65 64" + fixed_digest_tokens(0).substr(6) + "\n",
                "invalid digest length", 0},
        BadFile{"truncated_after_first_entry", kHeader + "0 2 0 0 0 1 a 0 0 1" + fixed_digest_tokens(1) + " 1 b 1 20 64 1 2",
                "input stream error", 1},
        BadFile{"byte_out_of_range", kHeader + "0 1 0 0 0 1 h 0 0 1 20 64 256\n", "input stream error", 0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CertificateStore, DefaultPlaceFollowsHome)
{
    const char* saved = std::getenv("HOME");
    // Copied, since changing HOME may invalidate saved, which is afterwards only tested for null.
    std::string saved_home = saved ? saved : "";
    certificate_store store;
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(store.get_cert_store_pathname(), "/home/someone/.cert_store");
    ::unsetenv("HOME");
    // Without HOME the path is relative to the working directory.
    EXPECT_EQ(store.get_cert_store_pathname(), ".cert_store");
    store.set_store_location("/elsewhere");
    EXPECT_EQ(store.get_cert_store_pathname(), "/elsewhere/.cert_store");
    if (saved)
        ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(CertificateStore, PurgeEmptiesMemoryOnly)
{
    TempDir dir;
    certificate_store store;
    store.set_store_location(dir.path());
    store.add_certificate("h", leaf(), true);
    store.store();
    // The file stored before the purge is untouched, so the later load brings the entry back.
    EXPECT_TRUE(store.purge());
    EXPECT_EQ(store.check_certificate("h", leaf()), certificate_store::CERT_UNKNOWN_HOST);
    store.load();
    EXPECT_EQ(store.check_certificate("h", leaf()), certificate_store::CERT_SAME);
}

}  // namespace
