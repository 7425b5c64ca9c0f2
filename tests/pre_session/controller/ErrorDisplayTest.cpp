/*
 * Checks how a broker error becomes an error page, a log line and a yes or no on ending the
 * sign-in. Each case queues an answer for the error page on a harness, calls show_presession_error
 * with a severity and texts, and then reads what the view and the log recorded. Severity decides
 * the wording, the page kind and the logged code; an installed translator decides the language. No
 * controller is made, as the function needs just the view and a callback, which these tests leave
 * empty.
 */
#include "pre_session/controller/PreSessionErrorDisplay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/pre_session/controller/GermanApplication.h"
#include "tests/pre_session/support/SignInHarness.h"

namespace {

// The general sentence that severities 4 and 5 show in place of the bare message.
const std::string kFailed = "Failed to communicate with the Connection Manager.";

}  // namespace

// With the message "Broken", severities 1 to 3 show it as it is, 4 puts it in quotes after the
// general sentence, and 5 shows the general sentence alone. The page kind changes to catastrophic
// from 3 on.
TEST(ErrorDisplay, SeverityChoosesTextPageKindAndLogCode)
{
    const struct
    {
        int severity;
        std::string shown;
        ErrorInteraction::ErrorType type;
        int code;
    } table[] = {
        {1, "Broken", ErrorInteraction::ERROR_TYPE_ERROR, 0},
        {2, "Broken", ErrorInteraction::ERROR_TYPE_ERROR, -500},
        {3, "Broken", ErrorInteraction::ERROR_TYPE_CATASTROPHIC, -514},
        {4, kFailed + "\r\nMore information: \"Broken\"", ErrorInteraction::ERROR_TYPE_CATASTROPHIC, -514},
        {5, kFailed, ErrorInteraction::ERROR_TYPE_CATASTROPHIC, -514},
    };
    for (const auto& row : table)
    {
        // A new harness for each row, so the error count and the log hold that row alone.
        SignInHarness harness;
        harness.view.answer("error", Interaction::RESULT_NEXT);
        const bool quit = show_presession_error(harness.view, [](auto) {}, ConnectionBrokerClient::Severity(row.severity),
                                                "Title", "Broken", "Detail");
        EXPECT_FALSE(quit);
        ASSERT_EQ(harness.view.errors.size(), 1u);
        EXPECT_EQ(harness.view.errors[0].text, row.shown) << row.severity;
        EXPECT_EQ(harness.view.errors[0].type, row.type) << row.severity;
        // The log gets title, message and detail whatever the page shows, so at severity 5
        // "Broken" can still be found there.
        EXPECT_TRUE(harness.logged("Title: Broken. Detail", 1, row.code)) << row.severity;
    }
}

// The broker clients' own sentences (the Kelm broker's expired password, the
// transport's refusals) show in the user's language; a broker's own text,
// which no catalogue holds, shows as it came, whole.
TEST(ErrorDisplay, TheBrokerClientsOwnSentencesShowInTheUsersLanguage)
{
    // Has to live until the loop is done, since its destructor removes the translator again.
    const GermanApplication german;
    ASSERT_TRUE(german.loaded()) << halv_catalogue_dir();
    // The text before the NUL is a sentence the catalogue knows. A lookup that stopped at the NUL
    // would show the translation and lose the rest, so the row expects the whole string unchanged.
    // The string is built with an explicit length, less the closing terminator, to keep the inner
    // NUL.
    const char nul_inside[] = "Your password must be changed before logging on.\0 (more)";
    const std::string with_nul(nul_inside, sizeof nul_inside - 1);
    const struct
    {
        int severity;
        std::string message;
        std::string shown;
    } table[] = {
        {3, "Your password must be changed before logging on.",
         "Sie müssen Ihr Kennwort ändern, bevor Sie sich anmelden können."},
        {2, "Unable to connect to desktop.", "Keine Verbindung zum Desktop möglich."},
        {4, "A timeout has occured.",
         "Die Kommunikation mit dem Verbindungsmanager ist fehlgeschlagen.\r\nWeitere Informationen: "
         "\"Es ist eine Zeitüberschreitung aufgetreten.\""},
        // What a request the broker took and never answered shows (it is
        // not sent again).
        {3,
         "The broker did not answer: the connection ended before any reply. The request was not sent again, as the "
         "broker may already have acted on it.",
         "Der Broker hat nicht geantwortet: Die Verbindung endete vor einer Antwort. Die Anfrage wurde nicht erneut "
         "gesendet, da der Broker sie bereits ausgeführt haben könnte."},
        {3, "Kennwort abgelaufen.", "Kennwort abgelaufen."},
        {3, with_nul, with_nul},
        {3, "", ""},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.message);
        SignInHarness harness;
        harness.view.answer("error", Interaction::RESULT_NEXT);
        show_presession_error(harness.view, [](auto) {}, ConnectionBrokerClient::Severity(row.severity), "Title",
                              row.message, "");
        ASSERT_EQ(harness.view.errors.size(), 1u);
        EXPECT_EQ(harness.view.errors[0].text, row.shown);
    }
}

// True means the sign-in should end. That is the answer when the user quits the page, and also
// when the view has no error page to give.
TEST(ErrorDisplay, QuittingTheErrorPageIsReportedAndNoPageMeansTheSignInEnds)
{
    SignInHarness harness;
    harness.view.answer("error", Interaction::RESULT_QUIT);
    EXPECT_TRUE(show_presession_error(harness.view, [](auto) {}, SEVERITY_ERROR, "T", "M", "D"));

    harness.view.withhold("error");
    EXPECT_TRUE(show_presession_error(harness.view, [](auto) {}, SEVERITY_ERROR, "T", "M", "D"));
}
