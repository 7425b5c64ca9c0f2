/*
 * Checks the record of start options that a sign-in is given: its defaults, its chained setters
 * and its copies. Each setter returns something the next can be called on, so a caller names just
 * the options it needs and leaves the others at their defaults. These defaults therefore decide
 * how an unconfigured sign-in behaves.
 */
#include "pre_session/controller/PreSessionOptions.h"

#include <gtest/gtest.h>

// All flags are tested in one expression, so a failure says that some flag is on but not which
// one.
TEST(PreSessionOptions, UnconfiguredRecordChecksCertificatesAndIsOtherwiseEmpty)
{
    const PreSessionOptions options{};
    EXPECT_EQ(options.security_mode, Security::MODE_WARN) << "mode 0 would connect past failed checks";
    EXPECT_FALSE(options.use_smartcard || options.direct_connection || options.emulate_oauth ||
                 options.oauth_enabled || options.view_windowed || options.show_saved_connections ||
                 options.accept_disclaimer);
    // The PIN is held through a pointer, so "no PIN given" is null, unlike the texts below, which
    // are merely empty.
    EXPECT_EQ(options.smartcard_pin, nullptr);
    for (const std::string* text : {&options.server_url, &options.user_name,
                                    &options.password, &options.domain, &options.desktop_name, &options.desktop_id,
                                    &options.broker_version, &options.language})
        EXPECT_TRUE(text->empty());
}

// The server address is set twice in the chain, first.example and then broker.example, and the
// second must remain. Every other field gets a value that differs from its default, so a setter
// that did nothing would show.
TEST(PreSessionOptions, ChainedSettersFillEveryFieldAndTheLastValueWins)
{
    PreSessionOptions options;
    options.initSecurityMode(Security::MODE_STRICT)
        .initUseSmartCard(true)
        .initIsDirectConnection(true)
        .initSmartCardPin("1234")
        .initServerUrl("first.example")
        .initServerUrl("broker.example")
        .initUserName("alice")
        .initPassWord("secret")
        .initDomain("CORP")
        .initDesktopName("Desk")
        .initDesktopId("id-7")
        .initBrokerVersion("2.0")
        .initLanguage("de_DE")
        .initEmulateOauth(true)
        .initOauthEnabled(true)
        .initViewWindowed(true)
        .initShowSavedConnections(true)
        .initAcceptDisclaimer(true);

    EXPECT_EQ(options.security_mode, Security::MODE_STRICT);
    EXPECT_TRUE(options.use_smartcard && options.direct_connection && options.emulate_oauth &&
                options.oauth_enabled && options.view_windowed && options.show_saved_connections &&
                options.accept_disclaimer);
    // Asserted because the next line reads through the pointer.
    ASSERT_NE(options.smartcard_pin, nullptr);
    EXPECT_EQ(options.smartcard_pin->view(), "1234");
    EXPECT_EQ(options.server_url, "broker.example");
    EXPECT_EQ(options.user_name, "alice");
    EXPECT_EQ(options.password, "secret");
    EXPECT_EQ(options.domain, "CORP");
    EXPECT_EQ(options.desktop_name, "Desk");
    EXPECT_EQ(options.desktop_id, "id-7");
    EXPECT_EQ(options.broker_version, "2.0");
    EXPECT_EQ(options.language, "de_DE");
}

// The copy is changed after it was made: its address becomes b.example while the first record
// keeps a.example. The user name, which the copy does not touch, must have come over from the
// first.
TEST(PreSessionOptions, ACopyChangesIndependently)
{
    PreSessionOptions first;
    first.initServerUrl("a.example").initUserName("alice");
    PreSessionOptions second(first);
    second.initServerUrl("b.example").initIsDirectConnection(true);
    EXPECT_EQ(first.server_url, "a.example");
    EXPECT_FALSE(first.direct_connection);
    EXPECT_EQ(second.server_url, "b.example");
    EXPECT_EQ(second.user_name, "alice");
}
