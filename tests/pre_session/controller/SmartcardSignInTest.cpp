/*
 * Runs whole sign-ins against a scripted card, view and broker, then checks what each of them
 * recorded. A test first queues what will happen (the card's login results, the user's replies to
 * pages, the broker's answers), then calls run(), and afterwards reads the errors, transcripts,
 * offered PINs and watch counts. The order matters, because run() consumes the queued answers
 * while it goes. Tests that compare several cases build a fresh SignInHarness for each, so that
 * leftovers of one run cannot feed the next. The result of run() tells how it ended: 1 after
 * quitting on the address page, 2 after a desktop was chosen and connected.
 */
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "pre_session/controller/BackgroundCall.h"
#include "pre_session/controller/PreSessionRunLoop.h"
#include "session_base/smartcard/SmartcardToken.h"
#include "tests/pre_session/controller/SignInTestSupport.h"

// The smart-card road through the sign-in chart, with a scripted card and
// broker: the card opened before the broker is probed, the PIN asked for and
// checked, the broker's authorities deciding which certificate signs in, the
// certificate handed to the probe and the broker client, and the card's
// removal ending the waits.
namespace {

using L = SmartcardLoginResult;

// Gives each test a harness whose card and broker already agree, so that a test only scripts the
// part that differs. The helpers queue answers and must be called before harness.run().
class SmartcardSignInTest : public SignInTest
{
protected:
    SmartcardSignInTest()
    {
        // One certificate from "Test CA" and a broker that names the same authority: exactly one
        // certificate fits, so tests that keep this set-up queue no answer for the certificate
        // selection page. The last argument, 1, is the key's id, which signing_keys() reports back
        // as {1}.
        harness.card = std::make_shared<ScriptedSmartcard>();
        harness.card->set_info(info("Alice's card"));
        harness.card->add_certificate("CN=Alice", "Test CA", 1);
        harness.issuers = {scripted_authority_name("Test CA")};
    }

    // This body runs before the base class is torn down, so background card calls end while what
    // the base class owns still exists.
    ~SmartcardSignInTest() override { BackgroundCall::wait_until_none_running(); }

    // The defaults describe a card that has nothing to warn about. The pin_pad flag is not a
    // parameter; the one test that needs it sets it on the returned value.
    static SmartcardTokenInfo info(const std::string& label, bool count_low = false, bool final_try = false)
    {
        SmartcardTokenInfo result;
        result.label = label;
        result.count_low = count_low;
        result.final_try = final_try;
        return result;
    }

    // A Kelm broker that takes the card's certificate and needs no more.
    ScriptedBrokerClient& card_broker(int hello_step = A::AUTH_RESULT_AUTHENTICATED)
    {
        // Connect, hello and desktop list get one answer each. A second request of the same kind
        // would find its queue empty and stay unanswered, so a test that signs in twice has to
        // queue more. With another hello_step, such as AUTH_RESULT_CONFIRM_CERT, the test must
        // also script the answer to the step that follows.
        harness.probe_answers(B::BROKER_KELM);
        ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
        broker.on_connect(R(), verified()).on_hello(R(), step(hello_step));
        broker.on_desktop_list(R(), desktop_list({desktop("Alpha", "a1")}));
        return broker;
    }

    // Queues the reply to one PIN page. A test that expects two pages calls it twice, in the order
    // in which the pages appear. The PIN is captured by value because the lambda runs later,
    // inside run().
    void type_pin(const std::string& pin, Interaction::EResultType result = Interaction::RESULT_NEXT)
    {
        harness.view.answer<SmartcardPinInteraction>(
            "smart-card pin", [pin](SmartcardPinInteraction& page) { dynamic_cast<ScriptedSmartcardPin&>(page).value = pin; },
            result);
    }

    // The PIN page as the user saw it at the moment of answering.
    struct PinPageSeen
    {
        std::string label;
        std::string notice;
        bool pin_pad = false;
        std::string value_before;
    };
    // Like type_pin, but also keeps a copy of the page. The vector is captured by reference and
    // filled during run(), so it has to outlive the run.
    void type_pin_noting(const std::string& pin, std::vector<PinPageSeen>& seen)
    {
        harness.view.answer<SmartcardPinInteraction>(
            "smart-card pin",
            [pin, &seen](SmartcardPinInteraction& page) {
                auto& scripted = dynamic_cast<ScriptedSmartcardPin&>(page);
                // Copied before the next line writes the PIN; otherwise value_before would show
                // the typed PIN and not what the page came up with.
                seen.push_back({scripted.label, scripted.notice, scripted.pin_pad, scripted.value});
                scripted.value = pin;
            },
            Interaction::RESULT_NEXT);
    }

    // The address is given here, so the sign-in starts without asking for it. Where a test using
    // these options queues an "address" answer, it is for the page that comes back after a
    // failure.
    static PreSessionOptions with_card() { return options().initServerUrl("broker.example:8443").initUseSmartCard(true); }

    // Counts whole transcript lines that are equal to the given one; a line that merely contains
    // the text does not count.
    size_t count(const std::string& line) const
    {
        return static_cast<size_t>(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), line));
    }
};

}  // namespace

TEST_F(SmartcardSignInTest, TheCardIsOpenedBeforeTheProbeAndItsCertificateSignsInEveryConnection)
{
    ScriptedBrokerClient& broker = card_broker();
    std::vector<PinPageSeen> seen;
    type_pin_noting("123456", seen);
    // Quitting on the desktop list ends the run after the complete sign-in, without connecting to
    // a desktop, so no connect or logout answer has to be scripted.
    harness.view.answer("desktops", Interaction::RESULT_QUIT);

    harness.run(with_card());

    EXPECT_EQ(harness.card->pins_offered(), (std::vector<std::string>{"123456"}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].label, "Alice's card");
    EXPECT_EQ(seen[0].notice, "");
    EXPECT_FALSE(seen[0].pin_pad);
    // The search for the accepted authorities goes once, to the same host and port that the
    // options named.
    EXPECT_EQ(harness.issuer_searches, (std::vector<std::string>{"broker.example:8443"}));
    ASSERT_EQ(harness.probes.size(), 1u);
    EXPECT_EQ(harness.probes[0]->certificates_presented, 1) << "the probe presents the card's certificate";
    const auto& r = broker.requests;
    ASSERT_TRUE(contains(r, "set_client_certificate"));
    ASSERT_TRUE(contains(r, "set_rsa_signing_handler"));
    // A certificate set after the connection has begun would come too late for the TLS handshake,
    // so its position in the list of requests is checked and not just its presence.
    EXPECT_LT(index_of(r, "set_client_certificate"), index_of(r, std::string("connect_to_broker"))) << "before the handshake";
    EXPECT_EQ(harness.card_modules, (std::vector<std::string>{""})) << "no module setting: p11-kit's proxy";
    EXPECT_EQ(harness.watches_started, 1);

    // The handler signs on the card with the chosen certificate's key.
    unsigned char digest[32] = {};
    // 256 bytes is the size of a signature by an RSA key of 2048 bits. The length variable goes in
    // holding the room available.
    unsigned char signature[256];
    unsigned int length = sizeof(signature);
    ASSERT_TRUE(broker.signing_handler);
    EXPECT_EQ(broker.signing_handler(CardSignatureInput{CardSignatureInput::Scheme::RsaPkcs1, digest, sizeof(digest)},
                                     signature, &length),
              1);
    // The inner {1} is the id that the fixture gave to Alice's key, and the single entry shows
    // that this call was the only signature made on the card.
    EXPECT_EQ(harness.card->signing_keys(), (std::vector<std::vector<unsigned char>>{{1}}));

    EXPECT_TRUE(contains(harness.view.status_texts(), "Initializing smartcard."));
    // Goes through the whole log, since the PIN could slip into a line of any step.
    for (const LoggedLine& line : harness.log())
        EXPECT_EQ(line.text.find("123456"), std::string::npos) << "the PIN is never logged: " << line.text;
}

// Each row is a full sign-in with two login attempts: the first PIN gets the row's first result,
// the second one unlocks. What differs is how the user learns of the first result, either through
// a notice on the second PIN page or through a separate warning before it.
TEST_F(SmartcardSignInTest, AnswersOfTheCardLeadWhereTheyShould)
{
    // wrong, then right; last chance, then right; wrong with few attempts.
    struct Row
    {
        const char* name;
        // The card's results in the order of the attempts. The info in each step is the card's
        // state after that attempt, and its count_low flag is what adds the sentence about few
        // attempts to the next page.
        std::vector<ScriptedSmartcard::LoginStep> logins;
        // Its length also sets how many PIN pages are answered, so it must match the number of
        // logins. The first entry is empty because nothing has gone wrong yet.
        std::vector<const char*> notices;  // on each PIN page shown
        int warnings;                      // last-chance warnings shown
    } rows[] = {
        {"wrong then right", {{L::InvalidPin, info("c")}, {L::Unlocked, info("c")}}, {"", "The PIN was not accepted. Please try again."}, 0},
        {"wrong with few left",
         {{L::InvalidPin, info("c", true)}, {L::Unlocked, info("c")}},
         {"", "The PIN was not accepted. Please try again. The card reports that few PIN attempts are left."},
         0},
        // The warning says it; the PIN page after it does not say it again.
        {"last chance", {{L::LastChance, info("c", true, true)}, {L::Unlocked, info("c")}}, {"", ""}, 1},
    };
    for (const Row& row : rows)
    {
        // A new harness and card for each row, because the queues and records of the previous row
        // are used up or filled.
        SignInHarness h;
        h.card = std::make_shared<ScriptedSmartcard>();
        h.card->add_certificate("CN=Alice", "Test CA", 1);
        h.card->answer_logins(row.logins);
        h.issuers = {scripted_authority_name("Test CA")};
        h.probe_answers(B::BROKER_KELM);
        h.client(B::BROKER_KELM).on_connect(R(), verified()).on_hello(R(), step(A::AUTH_RESULT_AUTHENTICATED));
        h.client(B::BROKER_KELM).on_desktop_list(R(), desktop_list({desktop("Alpha", "a1")}));
        std::vector<std::string> notices;
        for (size_t i = 0; i < row.notices.size(); ++i)
        {
            // The warning stands between the two PIN pages, so its answer is queued just before
            // the second. For "last chance" the sequence is: pin0, LastChance, warning confirmed,
            // pin1, Unlocked, desktop list.
            if (i == 1 && row.warnings)
                h.view.answer("error", Interaction::RESULT_NEXT);
            // The index is captured by value, since the lambda runs after this loop has ended; the
            // PINs become "pin0" and "pin1", which shows which page each one came from.
            h.view.answer<SmartcardPinInteraction>(
                "smart-card pin",
                [&notices, i](SmartcardPinInteraction& page) {
                    auto& scripted = dynamic_cast<ScriptedSmartcardPin&>(page);
                    notices.push_back(scripted.notice);
                    scripted.value = "pin" + std::to_string(i);
                },
                Interaction::RESULT_NEXT);
        }
        h.view.answer("desktops", Interaction::RESULT_QUIT);

        h.run(with_card());

        EXPECT_EQ(notices, std::vector<std::string>(row.notices.begin(), row.notices.end())) << row.name;
        EXPECT_EQ(h.card->pins_offered(), (std::vector<std::string>{"pin0", "pin1"})) << row.name;
        // An ASSERT and not an EXPECT, because the text of the first error is read below and must
        // exist.
        ASSERT_EQ(h.view.errors.size(), static_cast<size_t>(row.warnings)) << row.name;
        if (row.warnings)
        {
            EXPECT_EQ(h.view.errors[0].text, "Incorrect PIN - one attempt remaining before smartcard will lock.");
        }
        // Shows that the second PIN really led on to the broker, and not just that the pages
        // looked right.
        EXPECT_TRUE(contains(h.client(B::BROKER_KELM).requests, "set_client_certificate")) << row.name;
        // The row's harness is destroyed at the end of this pass, so its background calls must
        // have ended by then. The fixture's destructor would wait only after all rows.
        BackgroundCall::wait_until_none_running();
    }
}

TEST_F(SmartcardSignInTest, ALockedCardIsReportedAndTheAddressPageComesBack)
{
    card_broker();
    // A locked card ends the attempts at once: only one PIN page is answered, and the next thing
    // the user sees is the error.
    harness.card->answer_logins({{L::Locked, info("c")}});
    type_pin("000000");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    // The run ends with 1 because the user quits on the address page that follows the error.
    EXPECT_EQ(harness.run(with_card()), 1);

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "The smart card is locked. Ask your administrator to unlock it.");
    // The card comes before the probe, so a failure at the card must leave the broker without a
    // single request.
    EXPECT_TRUE(harness.probe_requests.empty()) << "no broker was asked";
    EXPECT_EQ(*harness.watches_running, 0) << "the card is no longer watched";
    EXPECT_TRUE(harness.logged("The smart card is locked", 1, -500));
}

TEST_F(SmartcardSignInTest, AnExpiredPinIsSaidInItsOwnWordsAndTheAddressPageComesBack)
{
    card_broker();
    // An expired PIN cannot be cured by typing it again, so the flow goes to the error page and
    // not to a second PIN page.
    harness.card->answer_logins({{L::PinExpired, info("c")}});
    type_pin("123456");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(with_card()), 1);

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text,
              "The PIN of your smart card has expired. Set a new PIN with your card's software, then sign in again.");
    EXPECT_TRUE(harness.probe_requests.empty()) << "no broker was asked";
    // The log-out may still be running in a background call when run() returns; waiting first
    // makes the count below reliable.
    BackgroundCall::wait_until_none_running();
    EXPECT_EQ(harness.card->log_outs(), 1) << "the card is closed";
}

TEST_F(SmartcardSignInTest, APinFromTheCommandLineIsOfferedOnceOnly)
{
    card_broker();
    // Traced: "given" from the options is refused, the page is shown once, and "typed" unlocks the
    // card. Offering "given" a second time would spend another of the card's attempts.
    harness.card->answer_logins({{L::InvalidPin, info("c")}, {L::Unlocked, info("c")}});
    type_pin("typed");
    harness.view.answer("desktops", Interaction::RESULT_QUIT);

    harness.run(with_card().initSmartCardPin("given"));

    EXPECT_EQ(harness.card->pins_offered(), (std::vector<std::string>{"given", "typed"}));
    // Two PINs were offered but one page was shown, so the first PIN went to the card without
    // asking the user.
    EXPECT_EQ(count("show smart-card pin"), 1u) << "the given PIN needs no page";
}

// Two separate runs: on the fixture's harness an empty entry that must not reach the card, and on
// a harness of its own a reader with a keypad, where an empty PIN is exactly what the card gets.
TEST_F(SmartcardSignInTest, AnEmptyPinShowsThePageAgainAndAPinPadNeedsNoneTyped)
{
    card_broker();
    // The empty entry is dropped before the card is asked, so it costs no attempt; only "4321"
    // appears among the offered PINs.
    type_pin("");
    type_pin("4321");
    harness.view.answer("desktops", Interaction::RESULT_QUIT);
    harness.run(with_card());
    EXPECT_EQ(harness.card->pins_offered(), (std::vector<std::string>{"4321"}));

    SignInHarness h;
    h.card = std::make_shared<ScriptedSmartcard>();
    SmartcardTokenInfo pad = info("Reader with keypad");
    // With this flag the PIN is entered on the reader. The page is still shown, to tell the user
    // so, but its value is not needed.
    pad.pin_pad = true;
    h.card->set_info(pad);
    h.card->add_certificate("CN=Alice", "Test CA", 1);
    h.issuers = {scripted_authority_name("Test CA")};
    h.probe_answers(B::BROKER_KELM);
    h.client(B::BROKER_KELM).on_connect(R(), verified()).on_hello(R(), step(A::AUTH_RESULT_AUTHENTICATED));
    h.client(B::BROKER_KELM).on_desktop_list(R(), desktop_list({desktop("Alpha", "a1")}));
    bool pad_page = false;
    // The reply only notes the flag and types nothing, yet the sign-in must go on, unlike with an
    // ordinary reader, where an empty entry brings the page back.
    h.view.answer<SmartcardPinInteraction>(
        "smart-card pin",
        [&pad_page](SmartcardPinInteraction& page) { pad_page = dynamic_cast<ScriptedSmartcardPin&>(page).pin_pad; },
        Interaction::RESULT_NEXT);
    h.view.answer("desktops", Interaction::RESULT_QUIT);
    // A PIN from the options has no place to go when the reader takes it, so "ignored" must not
    // turn up among the offered PINs.
    h.run(with_card().initSmartCardPin("ignored"));
    EXPECT_TRUE(pad_page);
    EXPECT_EQ(h.card->pins_offered(), (std::vector<std::string>{""})) << "the reader takes the PIN";
    EXPECT_TRUE(contains(h.view.status_texts(), "Enter your PIN on the card reader."));
}

// Three certificates are on the card and two come from "Test CA". Those two are left after the
// filter, and since more than one fits, the user is asked to choose.
TEST_F(SmartcardSignInTest, OnlyCertificatesOfTheBrokersAuthoritiesAreOffered)
{
    ScriptedBrokerClient& broker = card_broker();
    harness.card->add_certificate("CN=Alice (signing)", "Test CA", 2);
    harness.card->add_certificate("CN=Alice (other)", "Other CA", 3);
    type_pin("1234");
    std::vector<SmartcardCertificateChoice> offered;
    harness.view.answer<SmartcardCertSelectInteraction>(
        "certificate selection",
        [&offered](SmartcardCertSelectInteraction& page) {
            auto& scripted = dynamic_cast<ScriptedCertSelect&>(page);
            offered = scripted.certificates;
            // An index into the filtered list, not into the card's own certificates. Entry 1 is
            // "CN=Alice (signing)", whose key id is 2, so the signature below has to be made with
            // key {2}.
            scripted.selected = 1;
        },
        Interaction::RESULT_NEXT);
    harness.view.answer("desktops", Interaction::RESULT_QUIT);

    harness.run(with_card());

    // Asserted before the entries are read. The list keeps the order in which the certificates
    // were added to the card.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].subject, "CN=Alice");
    EXPECT_EQ(offered[1].subject, "CN=Alice (signing)");
    EXPECT_EQ(offered[1].issuer, "Test CA");
    EXPECT_EQ(offered[1].valid_until, "2031-01-01 00:00 UTC");
    unsigned char digest[20] = {};
    unsigned char signature[256];
    unsigned int length = sizeof(signature);
    ASSERT_TRUE(broker.signing_handler);
    broker.signing_handler(CardSignatureInput{CardSignatureInput::Scheme::RsaPkcs1, digest, sizeof(digest)}, signature,
                           &length);
    EXPECT_EQ(harness.card->signing_keys(), (std::vector<std::vector<unsigned char>>{{2}})) << "the chosen one signs";
}

// A certificate whose key the client cannot sign with is named at once; no
// connection is made without it.
TEST_F(SmartcardSignInTest, ACertificateWithAKeyTheClientCannotSignWithIsRefusedByName)
{
    // The shared_ptr frees the key through EVP_PKEY_free when the test ends; the card is handed
    // the plain pointer, so the key is kept alive here for the whole run.
    std::shared_ptr<EVP_PKEY> p521(EVP_EC_gen("P-521"), EVP_PKEY_free);
    // A new card replaces the fixture's, so that the certificate with the P-521 key is the only
    // candidate and no usable one can be taken in its place.
    harness.card = std::make_shared<ScriptedSmartcard>();
    harness.card->set_info(info("Alice's card"));
    harness.card->add_certificate("CN=Alice (P-521)", "Test CA", 7, p521.get());
    type_pin("1234");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);
    EXPECT_EQ(harness.run(with_card()), 1);
    ASSERT_EQ(harness.view.errors.size(), 1u);
    // The message names the certificate and the curve, the latter as OpenSSL calls it: secp521r1
    // is P-521.
    EXPECT_EQ(harness.view.errors[0].text,
              "The certificate \"CN=Alice (P-521)\" on the smart card has a key this client cannot sign in with (EC "
              "secp521r1). A card needs an RSA key of 2048 bits or more, or an EC key on the curve P-256 or P-384.");
    // The key is judged before the probe and before any signature, so neither the broker nor the
    // card's key has been used.
    EXPECT_TRUE(harness.probe_requests.empty());
    EXPECT_TRUE(harness.card->signing_keys().empty());
}

// First a card that opens but holds nothing the broker accepts, then three ways in which no card
// can be opened at all. The first still asks for the PIN; the others fail before a PIN page is
// shown.
TEST_F(SmartcardSignInTest, ACardWithoutAFittingCertificateOrNoCardAtAllIsReported)
{
    // The certificate on the card is from "Test CA", so with this as the only accepted authority
    // nothing is left to choose from.
    harness.issuers = {scripted_authority_name("Somebody Else")};
    type_pin("1234");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);
    EXPECT_EQ(harness.run(with_card()), 1);
    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "The smart card holds no certificate that this broker accepts.");
    EXPECT_TRUE(harness.probe_requests.empty());
    EXPECT_EQ(*harness.watches_running, 0);

    const struct
    {
        // The key is the reason that the scripted opening reports, and the text is what the user
        // must read for it.
        const char* key;
        const char* text;
    } table[] = {
        {"SMARTCARD_NO_CARD", "No smart card was found. Insert your card and try again."},
        {"SMARTCARD_NO_READER", "No smart-card reader was found. Connect a reader and try again."},
        {"SMARTCARD_NO_MODULE", "The smart-card software could not be loaded."},
    };
    for (const auto& row : table)
    {
        SignInHarness h;
        h.card_error = row.key;
        h.view.answer("error", Interaction::RESULT_NEXT);
        h.view.answer("address", Interaction::RESULT_QUIT);
        EXPECT_EQ(h.run(with_card()), 1);
        ASSERT_EQ(h.view.errors.size(), 1u) << row.key;
        EXPECT_EQ(h.view.errors[0].text, row.text);
        EXPECT_TRUE(h.logged("Fail:smartcard initialization failed", 3, -500));
        // The address that was given comes back in the page, so the user can insert the card and
        // try again without typing it.
        EXPECT_EQ(h.view.address_page()->url, "broker.example:8443") << "back to the filled address page";
        EXPECT_FALSE(contains(h.view.transcript, std::string("show smart-card pin")));
    }
}

// Tries an existing file with an absolute path, a relative path and an absolute path with no file
// behind it. Only the first is handed on; the other two give the empty name, as if nothing had
// been set.
TEST_F(SmartcardSignInTest, TheModuleSettingIsTakenWhenItNamesAFileAndIgnoredOtherwise)
{
    QTemporaryDir folder;
    const std::string module = (folder.path() + "/module.so").toStdString();
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. It stays empty: the setting is judged by the file's presence, not by its content.
    QFile(QString::fromStdString(module)).open(QIODevice::WriteOnly);
    for (const std::string& value : {module, std::string("relative/module.so"), module + ".missing"})
    {
        SignInHarness h;
        {
            // The extra block destroys the QSettings object before the run, which writes the value
            // out, so the sign-in that reads the setting afterwards finds it.
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Halvane", "Halvane Vorix Client");
            store.setValue("smartcard_module", QString::fromStdString(value));
        }
        // This harness has no card, so every pass ends in an error. That is enough here, because
        // the module name is recorded when the opening is tried.
        h.view.answer("error", Interaction::RESULT_NEXT);
        h.view.answer("address", Interaction::RESULT_QUIT);
        h.run(with_card());
        EXPECT_EQ(h.card_modules, (std::vector<std::string>{value == module ? module : ""})) << value;
    }
}

TEST_F(SmartcardSignInTest, TheKelmCertificateScreenIsConfirmedWithTheCard)
{
    ScriptedBrokerClient& broker = card_broker(A::AUTH_RESULT_CONFIRM_CERT);
    A done = step(A::AUTH_RESULT_AUTHENTICATED);
    // The hello asks for a confirmation and this answer completes the sign-in. No page is scripted
    // for that step: having signed in with the card, the user is not asked again.
    broker.on_auth("send_certificate_confirmation", R(), done);
    type_pin("1234");
    harness.view.answer("desktops", Interaction::RESULT_QUIT);

    harness.run(with_card());

    // The request is written as the accept flag and two texts. Both texts are empty here, hence
    // the spaces around the bars.
    EXPECT_TRUE(contains(broker.requests, "send_certificate_confirmation 1 |  | "));
    EXPECT_TRUE(contains(broker.requests, "send_get_desktop_list_request"));
}

TEST_F(SmartcardSignInTest, ABrokerRefusingTheCertificateIsShownAndTheUserTakenBack)
{
    ScriptedBrokerClient& broker = card_broker(A::AUTH_RESULT_CONFIRM_CERT);
    broker.on_auth("send_certificate_confirmation", R(), step(A::AUTH_RESULT_ERROR, "Certificate not accepted"));
    // The broker is already connected when it refuses, so a logout on the way back gets an answer
    // and does not hang.
    broker.on_logout(R());
    type_pin("1234");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(with_card());

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "Certificate not accepted");
    // The refusal must stop the flow: asking for desktops would mean going on without a sign-in.
    EXPECT_FALSE(contains(broker.requests, "send_get_desktop_list_request"));
}

TEST_F(SmartcardSignInTest, RemovingTheCardDuringTheSignInEndsTheWaitAndStartsOver)
{
    card_broker();
    type_pin("1234");
    // The card leaves while the desktop list is shown.
    harness.view.answer<Interaction>("desktops", [this](Interaction&) { harness.remove_card(); }, Interaction::RESULT_NEXT);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    EXPECT_EQ(harness.run(with_card()), 1);

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "The smart card was removed. Insert it and sign in again.");
    EXPECT_TRUE(harness.logged("The smart card was removed during the sign-in", 1, -500));
    EXPECT_EQ(*harness.watches_running, 0);
    // The notice is read through a static call, shared by all run loops in the process. Left set,
    // it would also end the waits of whatever runs next.
    EXPECT_FALSE(PreSessionRunLoop::smartcard_removed()) << "the notice was taken, later waits run normally";
}

// The card goes to the session in both passes. The broker's hello only decides whether pulling it
// out later ends the session, and it does so in reverse: stop_card_monitoring true gives
// end_session_on_card_removal false.
TEST_F(SmartcardSignInTest, TheSessionGetsTheCardUnlessTheBrokerSwitchedRemovalOff)
{
    for (bool switched_off : {false, true})
    {
        SignInHarness h;
        h.card = std::make_shared<ScriptedSmartcard>();
        h.card->add_certificate("CN=Alice", "Test CA", 1);
        h.issuers = {scripted_authority_name("Test CA")};
        h.probe_answers(B::BROKER_KELM);
        A hello = step(A::AUTH_RESULT_AUTHENTICATED);
        hello.stop_card_monitoring = switched_off;
        ScriptedBrokerClient& broker = h.client(B::BROKER_KELM);
        broker.on_connect(R(), verified()).on_hello(R(), hello);
        broker.on_desktop_list(R(), desktop_list({desktop("Alpha", "a1")}));
        broker.on_connect_desktop(R(), connected_to("127.0.0.5"));
        broker.on_logout(R());
        h.view.answer<SmartcardPinInteraction>(
            "smart-card pin", [](SmartcardPinInteraction& page) { dynamic_cast<ScriptedSmartcardPin&>(page).value = "1234"; }, Interaction::RESULT_NEXT);
        // The id must be that of a desktop in the scripted list, "a1" here; going on with it leads
        // to the desktop connection and to the result 2.
        h.view.answer<VmListInteraction>(
            "desktops", [](VmListInteraction& page) { dynamic_cast<ScriptedVmList&>(page).chosen_id = "a1"; },
            Interaction::RESULT_NEXT);

        EXPECT_EQ(h.run(with_card()), 2);

        EXPECT_EQ(h.data.smartcard_token, h.card);
        EXPECT_EQ(h.data.end_session_on_card_removal, !switched_off);
        // The sign-in stops its own watch even though the card lives on in the session data.
        EXPECT_EQ(*h.watches_running, 0) << "the sign-in's own watch ended with it";
        BackgroundCall::wait_until_none_running();
    }
}

// Two runs in a row: the first signs in with the card and leaves a mark in the saved connection,
// the second shows that this mark alone is enough to open the card.
TEST_F(SmartcardSignInTest, ASavedConnectionSignedInWithTheCardOpensItNextTime)
{
    harness.store_saved_connections({SavedConnectionInfo("Office", "office.example", "", "", "", 3)});
    harness.probe_answers(B::BROKER_KELM);
    ScriptedBrokerClient& broker = harness.client(B::BROKER_KELM);
    broker.on_connect(R(), verified()).on_hello(R(), step(A::AUTH_RESULT_AUTHENTICATED));
    broker.on_desktop_list(R(), desktop_list({desktop("Alpha", "a1")}));
    broker.on_connect_desktop(R(), connected_to("127.0.0.5"));
    broker.on_logout(R());
    choose("Office");
    type_pin("1234");
    harness.view.answer<VmListInteraction>(
        "desktops", [](VmListInteraction& page) { dynamic_cast<ScriptedVmList&>(page).chosen_id = "a1"; },
        Interaction::RESULT_NEXT);

    EXPECT_EQ(harness.run(options().initShowSavedConnections(true).initUseSmartCard(true)), 2);
    ASSERT_EQ(harness.stored_saved_connections().size(), 1u);
    // The saved entry was stored without mention of a card, so this flag comes from the completed
    // sign-in.
    EXPECT_TRUE(harness.stored_saved_connections()[0].uses_smartcard);

    // Without the option, the saved connection alone opens the card.
    SignInHarness again;
    // The second harness starts from exactly what the first one left behind, not from a list made
    // up with the flag set.
    again.store_saved_connections(harness.stored_saved_connections());
    again.card = std::make_shared<ScriptedSmartcard>();
    again.issuers = {};
    again.view.answer<ConnectionManagerInteraction>(
        "saved connections",
        [](ConnectionManagerInteraction& page) { dynamic_cast<ScriptedConnectionManager&>(page).selected = "Office"; },
        Interaction::RESULT_NEXT);
    // Quitting on the PIN page is enough: reaching it already means that the card was opened, and
    // no broker needs to be scripted.
    again.view.answer("smart-card pin", Interaction::RESULT_QUIT);
    again.run(options().initShowSavedConnections(true));
    // One recorded module means one opening of the card, although initUseSmartCard was not given
    // in these options.
    EXPECT_EQ(again.card_modules.size(), 1u);
}
