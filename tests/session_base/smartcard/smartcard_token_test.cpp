// The token as the program reaches it: SoftHSM2 through p11-kit's proxy
// module, and the card module of the tests (attempts, PIN pad, removal,
// hang) named by its path. Keys and certificates are made at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "broker_client_utils/lingering_work.h"
#include "session_base/log/ClientLog.h"
#include "session_base/smartcard/Pkcs11Module.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "tests/fixtures/smartcard/soft_hsm_token.h"
#include "tests/fixtures/patience.h"

// The demo's token script in the source tree (a generated source: see CMakeLists.txt).
const char* halv_demo_token_script();

namespace {

using halv_test::SoftHsmToken;

// Every line the smart-card code logs while the object lives.
class LogLines {
public:
    LogLines() { set_client_log_sink(&LogLines::take); }
    ~LogLines()
    {
        set_client_log_sink(nullptr);
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
    }
    std::string joined() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        std::string all;
        for (const auto& line : s_lines)
            all += line + "\n";
        return all;
    }

private:
    static void take(uint32_t, uint32_t, int32_t, const char* line)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.emplace_back(line);
    }
    static std::mutex s_mutex;
    static std::vector<std::string> s_lines;
};
std::mutex LogLines::s_mutex;
std::vector<std::string> LogLines::s_lines;

std::unique_ptr<SmartcardToken> open_or_fail(const std::string& module)
{
    std::string error;
    auto token = open_smartcard_token(module, error);
    EXPECT_TRUE(token) << error;
    return token;
}

// The one-line form a TLS server's list of acceptable authorities is read in.
std::string oneline(const X509_NAME* name)
{
    char line[256];
    X509_NAME_oneline(name, line, sizeof line);
    return line;
}

bool verifies(X509* certificate, const EVP_MD* md, const std::vector<unsigned char>& digest,
              const std::vector<unsigned char>& signature)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(X509_get0_pubkey(certificate), nullptr);
    const bool ok = EVP_PKEY_verify_init(context) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                    (md == nullptr || EVP_PKEY_CTX_set_signature_md(context, md) == 1) &&
                    EVP_PKEY_verify(context, signature.data(), signature.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(context);
    return ok;
}

TEST(SmartcardToken, TheProxyModuleFindsTheTokenAndItsAnswersToPins)
{
    LogLines log;
    SoftHsmToken soft;
    auto token = open_or_fail("");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->info().label, soft.label());
    EXPECT_TRUE(token->present());

    EXPECT_EQ(token->login(SecretString("999999")), SmartcardLoginResult::InvalidPin);
    EXPECT_EQ(token->login(SecretString("")), SmartcardLoginResult::InvalidPin);
    EXPECT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    EXPECT_EQ(log.joined().find(soft.user_pin()), std::string::npos) << log.joined();
    EXPECT_EQ(log.joined().find("999999"), std::string::npos) << log.joined();
}

// PKCS#11 logs the process in to the token, not one session: while a token
// object that logged in is held anywhere, another one opened later is "already
// logged in" whatever PIN it is given. log_out() ends that login, and the
// card checks the next PIN again.
TEST(SmartcardToken, LoggingOutEndsTheLoginForEveryLaterOpening)
{
    SoftHsmToken soft;
    auto first = open_or_fail("");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    auto held = open_or_fail("");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->login(SecretString("999999")), SmartcardLoginResult::Unlocked) << "the hazard log_out() ends";

    first->log_out();
    EXPECT_TRUE(first->certificates_with_keys().empty()) << "the closed token answers nothing";
    auto next = open_or_fail("");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->login(SecretString("999999")), SmartcardLoginResult::InvalidPin);
    EXPECT_EQ(next->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
}

TEST(SmartcardToken, OnlyCertificatesWithAPrivateKeyAreOfferedOnceUnlocked)
{
    SoftHsmToken soft;
    const auto with_key = soft.add_identity({});
    halv_test::CardIdentity keyless;
    keyless.common_name = "No Key";
    keyless.id = {0x02};
    keyless.with_key = false;
    soft.add_identity(keyless);
    auto token = open_or_fail("");
    ASSERT_TRUE(token);

    EXPECT_TRUE(token->certificates_with_keys().empty()) << "the keys are private until the PIN is given";
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    const auto certificates = token->certificates_with_keys();
    ASSERT_EQ(certificates.size(), 1u);
    EXPECT_EQ(certificates[0].id, std::vector<unsigned char>{0x01});
    EXPECT_NE(certificates[0].subject.find("CN = Card User"), std::string::npos) << certificates[0].subject;
    EXPECT_NE(certificates[0].issuer.find("Halvane Test"), std::string::npos) << certificates[0].issuer;
    EXPECT_EQ(certificates[0].valid_until.size(), std::string("2027-12-15 22:00 UTC").size());
    EXPECT_EQ(certificates[0].valid_until.substr(16), " UTC");
    int length = i2d_X509(with_key.cert.get(), nullptr);
    EXPECT_EQ(certificates[0].der.size(), static_cast<std::size_t>(length));
}

TEST(SmartcardToken, SignaturesOfEveryDigestVerifyWithTheCertificatesPublicKey)
{
    SoftHsmToken soft;
    const auto identity = soft.add_identity({});
    auto token = open_or_fail("");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);

    const std::string message = "the handshake's transcript";
    for (const EVP_MD* md : {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
        std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
        unsigned int digest_length = 0;
        EVP_Digest(message.data(), message.size(), digest.data(), &digest_length, md, nullptr);
        digest.resize(digest_length);
        std::vector<unsigned char> signature(512);
        unsigned int signature_length = signature.size();
        ASSERT_TRUE(token->sign({0x01}, SmartcardSignature::RsaPkcs1, digest.data(), digest_length, signature.data(), &signature_length))
            << EVP_MD_get0_name(md);
        signature.resize(signature_length);
        EXPECT_TRUE(verifies(identity.cert.get(), md, digest, signature)) << EVP_MD_get0_name(md);
    }

    // TLS before 1.2: MD5 and SHA-1 side by side, signed as they are.
    std::vector<unsigned char> both(36, 0x5a);
    std::vector<unsigned char> signature(512);
    unsigned int signature_length = signature.size();
    ASSERT_TRUE(token->sign({0x01}, SmartcardSignature::RsaPkcs1, both.data(), both.size(), signature.data(), &signature_length));
    signature.resize(signature_length);
    EXPECT_TRUE(verifies(identity.cert.get(), nullptr, both, signature));

    unsigned int room = 512;
    EXPECT_FALSE(token->sign({0x01}, SmartcardSignature::RsaPkcs1, both.data(), 33, signature.data(), &room)) << "no hash is 33 bytes long";
    room = 512;
    EXPECT_FALSE(token->sign({0x07}, SmartcardSignature::RsaPkcs1, both.data(), 20, signature.data(), &room)) << "no key with that id";
    room = 16;
    EXPECT_FALSE(token->sign({0x01}, SmartcardSignature::RsaPkcs1, both.data(), 20, signature.data(), &room)) << "no room for the signature";
}

TEST(SmartcardToken, ATokenFullOfObjectsIsReadWithinItsBound)
{
    LogLines log;
    SoftHsmToken soft;
    const auto identity = soft.add_identity({});
    // Past the bound. (SoftHSM2's file store writes each object to disk: 500
    // take a minute to fill here; what the token code reads is the same.)
    soft.add_certificates(identity.cert.get(), 100);
    auto token = open_or_fail("");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);

    const auto certificates = token->certificates_with_keys();
    EXPECT_LE(certificates.size(), 1u);
    EXPECT_NE(log.joined().find("more than 64 certificates on the token"), std::string::npos) << log.joined();
}

TEST(SmartcardToken, AHostileSubjectAndLabelAreShownBoundedOnOneLine)
{
    SoftHsmToken::Options options;
    options.label = "Card\tOne\x1b[2J";
    SoftHsmToken soft(options);
    halv_test::CardIdentity hostile;
    hostile.has_raw_common_name = true;
    for (int i = 0; i < 10 * 1024; ++i)
        hostile.raw_common_name.push_back(i % 7 == 0 ? '\n' : i % 11 == 0 ? '\x1b' : 'a');
    soft.add_identity(hostile);
    auto token = open_or_fail("");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);

    const auto certificates = token->certificates_with_keys();
    ASSERT_EQ(certificates.size(), 1u);
    const std::string& subject = certificates[0].subject;
    EXPECT_LE(subject.size(), 512u);
    EXPECT_EQ(subject.substr(subject.size() - 3), "...");
    const std::string label = token->info().label;
    for (const std::string& text : {subject, label})
        EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            << text;
    EXPECT_EQ(label, "Card\xEF\xBF\xBDOne\xEF\xBF\xBD[2J");
}

TEST(SmartcardToken, CertificatesAreOfferedOnlyForTheIssuersTheServerNames)
{
    SoftHsmToken soft;
    halv_test::CertOptions ca_options;
    ca_options.common_name = "Other Card CA";
    ca_options.is_ca = true;
    const auto other_ca = halv_test::make_certificate(ca_options, halv_test::test_pki().self_signed.key, nullptr);
    soft.add_identity({});
    halv_test::CardIdentity second;
    second.id = {0x02};
    second.common_name = "Second";
    second.issuer = &other_ca;
    soft.add_identity(second);
    auto token = open_or_fail("");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    const auto all = token->certificates_with_keys();
    ASSERT_EQ(all.size(), 2u);

    const auto der_of = [](const X509_NAME* name) {
        unsigned char* out = nullptr;
        const int length = i2d_X509_NAME(name, &out);
        std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(length > 0 ? length : 0));
        OPENSSL_free(out);
        return der;
    };
    X509_NAME* nobody = X509_NAME_new();
    X509_NAME_add_entry_by_txt(nobody, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Nobody"), -1, -1, 0);
    const std::string nobody_der = der_of(nobody);
    X509_NAME_free(nobody);
    const std::string test_ca = der_of(X509_get_subject_name(halv_test::test_pki().ca.cert.get()));
    const auto fitting = certificates_fitting_authorities(all, {nobody_der, test_ca});
    ASSERT_EQ(fitting.size(), 1u);
    EXPECT_EQ(fitting[0].id, std::vector<unsigned char>{0x01});
    EXPECT_EQ(certificates_fitting_authorities(all, {}).size(), 2u);
    EXPECT_TRUE(certificates_fitting_authorities(all, {nobody_der}).empty());
    EXPECT_TRUE(certificates_fitting_authorities(all, {"not a name"}).empty());
}

TEST(SmartcardToken, AModuleThatDoesNotLoadIsReportedAsNoModule)
{
    LogLines log;
    for (const std::string& module : {std::string("/nonexistent/pkcs11.so"), std::string("/etc/hostname")}) {
        std::string error;
        EXPECT_FALSE(open_smartcard_token(module, error)) << module;
        EXPECT_EQ(error, "SMARTCARD_NO_MODULE") << module;
    }
    EXPECT_NE(log.joined().find("/nonexistent/pkcs11.so"), std::string::npos) << log.joined();
}

TEST(SmartcardToken, TheDemoScriptMakesATokenTheProxyFindsWithAUsableCertificate)
{
    halv_test::TemporaryFolder folder("halv_demo_token_");
    const std::string command = std::string(halv_demo_token_script()) + " '" + folder.path() + "' alice 4321 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const char* previous = std::getenv("SOFTHSM2_CONF");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SOFTHSM2_CONF", folder.file("softhsm2.conf").c_str(), 1);
    {
        auto token = open_or_fail("");
        ASSERT_TRUE(token);
        EXPECT_EQ(token->info().label, "Halvane Demo Card");
        ASSERT_EQ(token->login(SecretString("4321")), SmartcardLoginResult::Unlocked);
        const auto certificates = token->certificates_with_keys();
        ASSERT_EQ(certificates.size(), 1u);
        EXPECT_NE(certificates[0].subject.find("CN = alice"), std::string::npos) << certificates[0].subject;
        EXPECT_NE(certificates[0].issuer.find("Halvane Demo Card CA"), std::string::npos) << certificates[0].issuer;
        unsigned char digest[32] = {1, 2, 3};
        unsigned char signature[512];
        unsigned int length = sizeof signature;
        EXPECT_TRUE(token->sign(certificates[0].id, SmartcardSignature::RsaPkcs1, digest, sizeof digest, signature, &length));
    }
    if (previous != nullptr)
        setenv("SOFTHSM2_CONF", saved.c_str(), 1);
    else
        unsetenv("SOFTHSM2_CONF");
}

// ---- the card module of the tests -------------------------------------------

// Waits for the threads the card code left (a stopped watch still asking the
// card, a close under way) to end, so that the test ends with none running.
void wait_for_lingering_work()
{
    halv_test::WaitReport report("the card's threads to end");
    while (!LingeringWork::wait_until_none(std::chrono::milliseconds(200)))
        report.now_and_then();
}

// Waits until the card module has started `call`.
void wait_for_call(const halv_test::TestCardControl& card, const std::string& call)
{
    halv_test::WaitReport report("the card module to be called with " + call);
    for (;;) {
        const auto calls = card.journal();
        if (std::find(calls.begin(), calls.end(), call) != calls.end())
            return;
        report.now_and_then();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class TestCard : public testing::Test {
protected:
    // A watch or a close may still be on its way out (they are never
    // waited for): the token goes only once they have ended.
    void TearDown() override { wait_for_lingering_work(); }

    SoftHsmToken soft;
    std::string module = SoftHsmToken::test_card_module_path();
};

TEST_F(TestCard, WrongPinsSpendTheCardsAttemptsUntilItLocks)
{
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->info().count_low);

    EXPECT_EQ(token->login(SecretString("000000")), SmartcardLoginResult::InvalidPin);
    EXPECT_TRUE(token->info().count_low);
    EXPECT_EQ(token->login(SecretString("000000")), SmartcardLoginResult::LastChance);
    EXPECT_TRUE(token->info().final_try);
    EXPECT_EQ(token->login(SecretString("000000")), SmartcardLoginResult::Locked);
    EXPECT_TRUE(token->info().locked);
    EXPECT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Locked) << "the right PIN no longer helps";
    EXPECT_EQ(soft.card().tries_left(), 0);
}

TEST_F(TestCard, TheRightPinRestoresTheAttempts)
{
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->login(SecretString("000000")), SmartcardLoginResult::InvalidPin);
    EXPECT_EQ(token->login(SecretString("000000")), SmartcardLoginResult::LastChance);
    EXPECT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    const SmartcardTokenInfo info = token->info();
    EXPECT_FALSE(info.count_low || info.final_try || info.locked);
}

TEST_F(TestCard, APinPadReaderLogsInWithoutATypedPin)
{
    soft.card().set("pin_pad", "1");
    soft.card().set("pad_pin", soft.user_pin());
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->info().pin_pad);
    EXPECT_EQ(token->login(SecretString("")), SmartcardLoginResult::Unlocked);
}

// An expired PIN is told from a card that could not check it; a wrong PIN
// is still a wrong PIN.
TEST_F(TestCard, AnExpiredPinIsReportedAsSuch)
{
    soft.card().set("pin_expired", "1");
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->login(SecretString("000000")), SmartcardLoginResult::InvalidPin);
    EXPECT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::PinExpired);
}

TEST_F(TestCard, CancelOnThePinPadIsAFailureNotAWrongPin)
{
    soft.card().set("pin_pad", "1");
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->login(SecretString("")), SmartcardLoginResult::Failed);
    EXPECT_EQ(soft.card().tries_left(), 3);
}

TEST_F(TestCard, ACardPulledDuringTheLoginIsGone)
{
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    soft.card().set("remove_during_login", "1");
    EXPECT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::TokenGone);
    EXPECT_FALSE(token->present());
    EXPECT_TRUE(token->certificates_with_keys().empty());
    unsigned char digest[32] = {};
    unsigned char signature[512];
    unsigned int room = sizeof signature;
    EXPECT_FALSE(token->sign({0x01}, SmartcardSignature::RsaPkcs1, digest, sizeof digest, signature, &room));
}

TEST_F(TestCard, AReaderWithoutACardIsNoCard)
{
    soft.card().set("removed", "1");
    std::string error;
    EXPECT_FALSE(open_smartcard_token(module, error));
    EXPECT_EQ(error, "SMARTCARD_NO_CARD");
}

TEST_F(TestCard, TheMonitorReportsTheRemovalOnce)
{
    std::shared_ptr<SmartcardToken> token = open_or_fail(module);
    ASSERT_TRUE(token);
    std::mutex mutex;
    std::condition_variable changed;
    int removals = 0;
    SmartcardRemovalMonitor monitor(token, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++removals;
        changed.notify_all();
    });
    soft.card().set("removed", "1");
    std::unique_lock<std::mutex> lock(mutex);
    halv_test::wait_patiently(changed, lock, [&] { return removals > 0; }, "the removal to be reported");
    lock.unlock();
    monitor.stop();
    EXPECT_EQ(removals, 1);
}

TEST_F(TestCard, ACardPulledAndPutBackIsAnotherInsertion)
{
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    soft.card().set("removed", "1");
    EXPECT_FALSE(token->present());
    soft.card().set("removed", "0");
    EXPECT_FALSE(token->present()) << "the session of the first insertion is void";
    EXPECT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::TokenGone);
}

// The sign-in lets the card go (logged out, its session closed) while the
// removal watch may still look once: the card is still in the reader, and
// the user must not be told it was taken out.
TEST_F(TestCard, ACardLetGoIsStillPresentUntilItIsTakenOut)
{
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
    token->log_out();
    EXPECT_TRUE(token->present());
    soft.card().set("removed", "1");
    EXPECT_FALSE(token->present());
}

TEST_F(TestCard, AMonitorStoppedWhileTheCardStaysReportsNothing)
{
    std::shared_ptr<SmartcardToken> token = open_or_fail(module);
    ASSERT_TRUE(token);
    std::atomic<int> removals{0};
    {
        SmartcardRemovalMonitor monitor(token, [&] { ++removals; });
    }
    soft.card().set("removed", "1");
    EXPECT_FALSE(token->present());
    EXPECT_EQ(removals.load(), 0);
}

TEST_F(TestCard, AMonitorMayBeDroppedFromItsOwnCallback)
{
    std::shared_ptr<SmartcardToken> token = open_or_fail(module);
    ASSERT_TRUE(token);
    std::promise<void> done;
    std::unique_ptr<SmartcardRemovalMonitor> monitor;
    std::mutex mutex;
    {
        std::lock_guard<std::mutex> lock(mutex);
        monitor = std::make_unique<SmartcardRemovalMonitor>(token, [&] {
            std::lock_guard<std::mutex> lock(mutex);
            monitor.reset();
            done.set_value();
        });
    }
    soft.card().set("removed", "1");
    halv_test::wait_patiently(done.get_future(), "the removal to be reported");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_FALSE(monitor);
}

TEST_F(TestCard, ACardOfFiveHundredObjectsIsReadWithinItsBound)
{
    LogLines log;
    soft.add_identity({});
    // The certificate and its key, and 498 certificates more without a key.
    soft.card().set("copies", "498");
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);

    const auto certificates = token->certificates_with_keys();
    ASSERT_EQ(certificates.size(), 1u) << log.joined();
    EXPECT_EQ(certificates[0].id, std::vector<unsigned char>{0x01});
    EXPECT_NE(log.joined().find("more than 64 certificates on the token"), std::string::npos) << log.joined();
    EXPECT_NE(log.joined().find("1 of 64 certificates have a private key"), std::string::npos) << log.joined();
}

TEST_F(TestCard, ALoginThatHangsOnTheCardLeavesTheSlotQueriesAnswering)
{
    auto token = open_or_fail(module);
    ASSERT_TRUE(token);
    soft.card().set("hang", "C_Login");
    auto login = std::async(std::launch::async, [&] { return token->login(SecretString(soft.user_pin())); });
    // The slot and token still answer while the login waits on the card.
    EXPECT_TRUE(token->present());
    EXPECT_EQ(token->info().label, soft.label());
    EXPECT_EQ(login.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    soft.card().erase("hang");
    // Far more than a login takes on two loaded cores; past it the case
    // fails saying what it waited for, before the runner's limit for a
    // hung case.
    ASSERT_EQ(login.wait_for(std::chrono::seconds(120)), std::future_status::ready)
        << "waited 120 s for the login to end once the card answered again";
    EXPECT_EQ(login.get(), SmartcardLoginResult::Unlocked);
}

// ---- a module is outside input ----------------------------------------------

// What the client does with a card whose module leaves `entry` empty: every
// step a sign-in takes, none of which may jump through the empty entry.
struct EmptyEntryCase {
    const char* entry;
    const char* open_error;  // empty: the token opens
};

class TestCardWithEmptyEntry : public TestCard, public testing::WithParamInterface<EmptyEntryCase> {};

TEST_P(TestCardWithEmptyEntry, IsAClearErrorNotACrash)
{
    LogLines log;
    soft.add_identity({});
    soft.card().set("null", GetParam().entry);
    std::string error;
    std::unique_ptr<SmartcardToken> token = open_smartcard_token(module, error);
    EXPECT_EQ(error, GetParam().open_error) << log.joined();
    if (token) {
        token->info();
        token->login(SecretString(soft.user_pin()));
        const auto certificates = token->certificates_with_keys();
        unsigned char digest[32] = {};
        unsigned char signature[512];
        unsigned int room = sizeof signature;
        const bool signed_ok = token->sign({0x01}, SmartcardSignature::RsaPkcs1, digest, sizeof digest, signature, &room);
        EXPECT_TRUE(token->present()) << log.joined();
        if (std::string(GetParam().entry) == "C_Sign") {
            EXPECT_FALSE(signed_ok);
        }
        if (std::string(GetParam().entry) == "C_FindObjects") {
            EXPECT_TRUE(certificates.empty());
        }
    }
    EXPECT_NE(log.joined().find(std::string("has no ") + GetParam().entry), std::string::npos) << log.joined();
}

INSTANTIATE_TEST_SUITE_P(Entries, TestCardWithEmptyEntry,
                         testing::Values(EmptyEntryCase{"C_Initialize", "SMARTCARD_NO_MODULE"},
                                         EmptyEntryCase{"C_GetSlotList", "SMARTCARD_NO_MODULE"},
                                         EmptyEntryCase{"C_GetSlotInfo", "SMARTCARD_NO_CARD"},
                                         EmptyEntryCase{"C_OpenSession", "SMARTCARD_NO_CARD"},
                                         EmptyEntryCase{"C_GetTokenInfo", "SMARTCARD_NO_CARD"},
                                         EmptyEntryCase{"C_Login", ""}, EmptyEntryCase{"C_FindObjects", ""},
                                         EmptyEntryCase{"C_GetAttributeValue", ""},
                                         EmptyEntryCase{"C_SignInit", ""}, EmptyEntryCase{"C_Sign", ""},
                                         EmptyEntryCase{"C_GetSessionInfo", ""}),
                         [](const testing::TestParamInfo<EmptyEntryCase>& info) { return std::string(info.param.entry); });

// A module that says it wrote more than it had room for: what lies past the
// room was never written, and nothing of it is used.
struct OverReportCase {
    const char* call;
    const char* logged;
};

class TestCardOverReporting : public TestCard, public testing::WithParamInterface<OverReportCase> {};

TEST_P(TestCardOverReporting, IsAClearErrorAndNothingUnwrittenIsUsed)
{
    LogLines log;
    soft.add_identity({});
    soft.card().set("over_report", GetParam().call);
    std::string error;
    std::unique_ptr<SmartcardToken> token = open_smartcard_token(module, error);
    if (std::string(GetParam().call) == "C_GetSlotList") {
        EXPECT_FALSE(token);
        EXPECT_EQ(error, "SMARTCARD_NO_MODULE");
    } else {
        ASSERT_TRUE(token) << error;
        ASSERT_EQ(token->login(SecretString(soft.user_pin())), SmartcardLoginResult::Unlocked);
        const auto certificates = token->certificates_with_keys();
        unsigned char digest[32] = {};
        // OpenSSL gives the signature the key's size as room.
        unsigned char signature[512];
        unsigned int room = 256;
        const bool signed_ok = token->sign({0x01}, SmartcardSignature::RsaPkcs1, digest, sizeof digest, signature, &room);
        if (std::string(GetParam().call) == "C_Sign")
            EXPECT_FALSE(signed_ok);
        else
            EXPECT_TRUE(certificates.empty()) << "a certificate from an untrusted listing or read";
    }
    EXPECT_NE(log.joined().find(GetParam().logged), std::string::npos) << log.joined();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TestCardOverReporting,
    testing::Values(OverReportCase{"C_FindObjects", "C_FindObjects reported 39 objects into room for 32"},
                    OverReportCase{"C_GetSlotList", "slots into room for"},
                    OverReportCase{"C_GetAttributeValue", "came back as"},
                    OverReportCase{"C_Sign", "C_Sign reported a signature of"}),
    [](const testing::TestParamInfo<OverReportCase>& info) { return std::string(info.param.call); });

// ---- cards that hang --------------------------------------------------------

TEST_F(TestCard, StoppingTheMonitorNeverWaitsForASlotQueryThatHangs)
{
    std::shared_ptr<SmartcardToken> token = open_or_fail(module);
    ASSERT_TRUE(token);
    std::atomic<int> removals{0};
    soft.card().set("journal", "1");
    soft.card().set("hang", "C_GetSlotInfo");
    auto monitor = std::make_unique<SmartcardRemovalMonitor>(token, [&] { ++removals; });
    wait_for_call(soft.card(), "C_GetSlotInfo");
    auto stopped = std::async(std::launch::async, [&] { monitor->stop(); });
    halv_test::wait_patiently(std::move(stopped), "stop() to return while the slot query hangs");
    monitor.reset();
    token.reset();
    soft.card().set("removed", "1");
    soft.card().erase("hang");
    wait_for_lingering_work();
    EXPECT_EQ(removals.load(), 0) << "a stopped monitor reports nothing";
}

TEST_F(TestCard, TheMonitorWaitsForSlotEventsWhereTheModuleHasThem)
{
    soft.card().set("slot_events", "1");
    soft.card().set("journal", "1");
    std::shared_ptr<SmartcardToken> token = open_or_fail(module);
    ASSERT_TRUE(token);
    std::promise<void> removed;
    SmartcardRemovalMonitor monitor(token, [&] { removed.set_value(); });
    wait_for_call(soft.card(), "C_WaitForSlotEvent");
    soft.card().set("removed", "1");
    halv_test::wait_patiently(removed.get_future(), "the removal to be reported");
    monitor.stop();
    token.reset();
    wait_for_lingering_work();
}

TEST_F(TestCard, AStoppedMonitorLetsTheTokenCloseWhileItWaitsForAnEvent)
{
    soft.card().set("slot_events", "1");
    soft.card().set("journal", "1");
    std::shared_ptr<SmartcardToken> token = open_or_fail(module);
    ASSERT_TRUE(token);
    std::weak_ptr<SmartcardToken> watched = token;
    std::atomic<int> removals{0};
    auto monitor = std::make_unique<SmartcardRemovalMonitor>(token, [&] { ++removals; });
    wait_for_call(soft.card(), "C_WaitForSlotEvent");
    monitor.reset();
    token.reset();
    EXPECT_TRUE(watched.expired()) << "the watch keeps the card's session open";
    // The token's close ends the wait (C_Finalize), with no event of the card.
    wait_for_lingering_work();
    EXPECT_EQ(removals.load(), 0);
}

TEST_F(TestCard, ATokenSharedToCloseOffThreadNeverHoldsItsLastHolder)
{
    std::shared_ptr<SmartcardToken> token = share_closing_off_thread(open_or_fail(module));
    ASSERT_TRUE(token);
    soft.card().set("journal", "1");
    soft.card().set("hang", "C_Finalize");
    auto released = std::async(std::launch::async, [&] { token.reset(); });
    halv_test::wait_patiently(std::move(released), "the last holder to let go while C_Finalize hangs");
    wait_for_call(soft.card(), "C_Finalize");
    EXPECT_GT(LingeringWork::count(), 0) << "the hung close counts as lingering work";
    soft.card().erase("hang");
    wait_for_lingering_work();
}

// A module shared by several holders (a token and the watch of its reader)
// is finalised while another of them may be inside it. PKCS#11 lets
// C_Finalize meet only a wait for a slot event: with another call under way
// the module stays initialised, finalize() returns at once, and the call's
// return finalises it; nobody waits for the card.
TEST_F(TestCard, TheModuleIsFinalisedOnlyWhenNoOtherCallIsInside)
{
    soft.card().set("journal", "1");
    std::shared_ptr<Pkcs11Module> card = Pkcs11Module::load(module);
    ASSERT_TRUE(card);
    soft.card().set("hang", "C_GetSlotList");
    auto listing = std::async(std::launch::async, [card] {
        CK_ULONG count = 0;
        return card->call("C_GetSlotList", &CK_FUNCTION_LIST::C_GetSlotList, CK_FALSE, nullptr, &count);
    });
    wait_for_call(soft.card(), "C_GetSlotList");
    auto finalized = std::async(std::launch::async, [card] { card->finalize(); });
    halv_test::wait_patiently(std::move(finalized), "finalize() to return while a slot listing hangs");
    const auto during = soft.card().journal();
    EXPECT_EQ(std::count(during.begin(), during.end(), "C_Finalize"), 0) << "C_Finalize met the hung listing";
    soft.card().erase("hang");
    halv_test::wait_patiently(listing, "the listing to return once the card answers");
    EXPECT_EQ(listing.get(), static_cast<CK_RV>(CKR_OK));
    wait_for_call(soft.card(), "C_Finalize");
    const auto calls = soft.card().journal();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Finalize while another call was under way"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Finalize"), 1) << "finalised once, as the listing returned";
    card.reset();
    const auto after = soft.card().journal();
    EXPECT_EQ(std::count(after.begin(), after.end(), "C_Finalize"), 1) << "the module's end finalises no second time";
}

}  // namespace
