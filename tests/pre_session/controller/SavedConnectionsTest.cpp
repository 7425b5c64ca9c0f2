/*
 * Takes the sign-in dialogue through choosing, adding and editing saved connections, and through
 * pages the view cannot offer. Stored connections, broker behaviour and page answers are set up
 * first, because harness.run comes back only when the dialogue has ended. The outcome is then read
 * from the stored list, the machine, the probe requests, the log and the view's transcript.
 * Answers are queued by page name, so two choose calls serve the first and second showing of the
 * list, and a quit as the last answer usually ends the run.
 */
#include "tests/pre_session/controller/SignInTestSupport.h"

#include "session_base/settings/SettingsFile.h"
#include "session_base/settings/SettingsManager.h"

#include <QLockFile>

namespace {

class SavedConnectionsTest : public SignInTest
{
protected:
    // Read after run has returned, to see which connection data the dialogue left behind.
    PreSessionMachine& machine() { return harness.controller().machine(); }
};

}  // namespace

TEST_F(SavedConnectionsTest, ChoosingASavedConnectionTakesItsAddressKindUserAndDomain)
{
    // Office is the second entry, so taking the first by mistake would show as carol, LAB and
    // lab.example. Its last number, 3, is the stored kind, which the probe request below carries
    // as BROKER_KELM.
    harness.store_saved_connections({SavedConnectionInfo("Lab", "lab.example", "carol", "LAB", "d-9", 2),
                                     SavedConnectionInfo("Office", "office.example", "alice", "CORP", "d-1", 3)});
    // A failed probe keeps the test short: the dialogue shows the error, then the address page,
    // where the quit ends it. What was taken from the saved connection must survive that failure.
    harness.probe_answers(B::BROKER_PROBE_FAILED);
    choose("Office");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    ScriptedConnectionManager* page = harness.view.saved_connections_page();
    ASSERT_NE(page->connections, nullptr);
    EXPECT_EQ(harness.probe_requests, (std::vector<std::pair<std::string, int>>{{"office.example", B::BROKER_KELM}}));
    EXPECT_EQ(machine().get_username(), "alice");
    EXPECT_EQ(machine().get_domain(), "CORP");
    EXPECT_EQ(machine().getDesktopId(), "d-1");
    EXPECT_TRUE(machine().isSavedConnection());
    EXPECT_EQ(machine().getEditOriginalName(), "Office");
}

TEST_F(SavedConnectionsTest, AVanishedChoiceIsReportedAndTheAddressStaysAsItWas)
{
    harness.store_saved_connections({SavedConnectionInfo("Office", "office.example", "alice", "CORP", "d-1", 3)});
    harness.probe_answers(B::BROKER_PROBE_FAILED);
    // No stored entry has this name, so there is nothing to take an address from.
    choose("Gone");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    EXPECT_EQ(harness.lines_containing("Internal error detected: Contact service and send this log file").size(), 1u);
    EXPECT_FALSE(machine().isSavedConnection());
    // The address is left empty, which is no address at all: it is named as
    // such rather than probed.
    EXPECT_TRUE(harness.probe_requests.empty());
    EXPECT_EQ(harness.lines_containing("Invalid connection broker address").size(), 1u);
}

// Readying the first connection (OpenSSL's set-up) must not hold back the
// program's first window: it waits until a polling pass has put the page that
// waits for the user on the screen, and it is still done on each such page,
// even one the user answers in that first pass.
TEST_F(SavedConnectionsTest, ConnectionsAreReadiedOnceThePageWaitingForTheUserIsOnTheScreen)
{
    struct Case
    {
        const char* page;
        bool saved_list;
        int polls_before_answer;
        // The expected log of view polls and preparation, in the order they happen.
        std::vector<std::string> polls;
    };
    // In the first row, pass one polls the view, the preparation runs with the address page as the
    // last thing shown, and pass two brings the answer. In the second row the answer falls into
    // pass one, so the preparation finds it already in the transcript and no further poll follows.
    const Case cases[] = {
        {"address", false, 1, {"view", "prepare, show address", "view"}},
        {"address", false, 0, {"view", "prepare, answer address quit"}},
        {"saved connections", true, 1, {"view", "prepare, show saved connections", "view"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.page) + ", answered after " + std::to_string(c.polls_before_answer) + " passes");
        // Each row needs a harness of its own, since transcript and poll log would otherwise carry
        // over; the fixture's harness is not used here.
        SignInHarness h;
        if (c.saved_list)
            h.store_saved_connections({SavedConnectionInfo("Office", "office.example", "alice", "CORP", "d-1", 3)});
        // The view's polls and the preparation write to the same list, which is what makes their
        // order visible.
        h.view.set_poll_log(&h.poll_log);
        // What the user had seen when it happened.
        h.prepare_connections = [&h] { h.poll_log.push_back("prepare, " + h.view.transcript.back()); };
        h.view.answer(c.page, Interaction::RESULT_QUIT, c.polls_before_answer);

        h.run(options().initShowSavedConnections(c.saved_list));

        EXPECT_EQ(h.poll_log, c.polls);
    }
}

TEST_F(SavedConnectionsTest, NoSavedConnectionsGoesToTheAddressPageWithBackDisabled)
{
    type_address("", "", false, Interaction::RESULT_QUIT);
    harness.run(options().initShowSavedConnections(true));
    EXPECT_FALSE(contains(harness.view.transcript, "show saved connections"));
    // Back would lead to the list of saved connections, and there is none to show.
    EXPECT_FALSE(harness.view.address_page()->back_enabled);
}

TEST_F(SavedConnectionsTest, SavingANewConnectionAppendsItTrimmedAndShowsTheListAgain)
{
    harness.store_saved_connections({SavedConnectionInfo("Lab", "lab.example", "", "", "", 2)});
    choose("", Interaction::RESULT_NEW_CONNECTION);
    // The spaces around the name must be gone in the stored entry. The direct flag is set here,
    // and the entry is stored with kind 1.
    type_address("new.example:8443", "  Home  ", true, Interaction::RESULT_SAVE);
    choose("", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    EXPECT_TRUE(harness.view.address_page()->back_enabled) << "saved connections exist";
    EXPECT_EQ(harness.stored_saved_connections(),
              (std::vector<SavedConnectionInfo>{SavedConnectionInfo("Lab", "lab.example", "", "", "", 2),
                                                SavedConnectionInfo("Home", "new.example:8443", "", "", "", 1)}));
    EXPECT_TRUE(harness.logged("Created new saved connection"));
    // Shown once at the start and once more after the save.
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show saved connections"), 2);
}

// Another client keeps the saved connections locked past the save's short
// wait: the save fails, the user is told as of any file the sign-in fails to
// save, the list stays as it was, and the dialogue goes back to it.
TEST_F(SavedConnectionsTest, ASaveThatCannotGetTheLockIsSaidAndChangesNothing)
{
    const std::vector<SavedConnectionInfo> stored{SavedConnectionInfo("Lab", "lab.example", "", "", "", 2)};
    harness.store_saved_connections(stored);
    // The path has to be the one the save itself locks, which is the settings file's path with
    // this suffix. With another name the save would simply go through.
    QLockFile held(SettingsFile::path_of(SettingsFile::Scope::User, SettingsManager::kConnectionInfoApplication) +
                   ".save-lock");
    // A timeout of 0 tries once without waiting. If the lock is not obtained, the rest of the test
    // would prove nothing, so it ends here.
    ASSERT_TRUE(held.tryLock(0));
    choose("", Interaction::RESULT_NEW_CONNECTION);
    type_address("new.example:8443", "Home", true, Interaction::RESULT_SAVE);
    harness.view.answer("error", Interaction::RESULT_NEXT);
    choose("", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text,
              "The connection could not be saved: the file of saved connections cannot be written.");
    // Held until the run is over, so that the whole attempt to save meets the lock.
    held.unlock();
    EXPECT_EQ(harness.stored_saved_connections(), stored);
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show saved connections"), 2);
}

TEST_F(SavedConnectionsTest, SavingInEditModeOverwritesTheEditedEntry)
{
    harness.store_saved_connections({SavedConnectionInfo("Lab", "lab.example", "carol", "LAB", "d-9", 2),
                                     SavedConnectionInfo("Office", "office.example", "alice", "CORP", "d-1", 3)});
    edit_saved("Office");
    harness.view.answer<BrokerUrlInteraction>(
        "address",
        [](BrokerUrlInteraction& page) {
            auto& scripted = dynamic_cast<ScriptedBrokerUrl&>(page);
            // These checks read the same fields that are overwritten below, so they have to come
            // first. The index counts from zero, which makes Office, the second entry, number 1.
            EXPECT_EQ(scripted.url, "office.example") << "the page shows the edited connection";
            EXPECT_EQ(scripted.name, "Office");
            EXPECT_EQ(scripted.orig_index, 1);
            EXPECT_TRUE(scripted.editing);
            scripted.url = "office2.example";
            scripted.name = "Office 2";
        },
        Interaction::RESULT_SAVE);
    choose("", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    // The edited entry keeps its place in the list. Its kind changes from 3 to 0, while alice,
    // CORP and d-1 stay although the page never set them.
    EXPECT_EQ(harness.stored_saved_connections(),
              (std::vector<SavedConnectionInfo>{SavedConnectionInfo("Lab", "lab.example", "carol", "LAB", "d-9", 2),
                                                SavedConnectionInfo("Office 2", "office2.example", "alice", "CORP", "d-1", 0)}))
        << "name, address and kind come from the page, the rest from the edited entry";
    EXPECT_TRUE(harness.logged("Editing Connection Office"));
    EXPECT_TRUE(harness.logged("Saving Connection Office 2 as Office"));
}

TEST_F(SavedConnectionsTest, ANamedAddressStartsASavedConnectionOfTheKindDetected)
{
    harness.probe_answers(B::BROKER_KELM);
    // The connect never completes, so the dialogue stays on the connecting page until the scripted
    // quit, and the machine can be examined in that state.
    harness.client(B::BROKER_KELM).on_connect(R(), verified(), Timing::Never());
    type_address("kelm.example", " Work ");
    harness.view.answer("status:Connecting", Interaction::RESULT_QUIT);

    harness.run(options());

    std::shared_ptr<SavedConnectionInfo> saved = machine().savedConnectionInfo();
    ASSERT_TRUE(saved);
    // The name is trimmed, and kind 3 comes from the probe's answer, BROKER_KELM. Nothing was
    // typed for user, domain or desktop, so they are empty.
    EXPECT_EQ(*saved, SavedConnectionInfo("Work", "kelm.example", "", "", "", 3));
    EXPECT_TRUE(harness.logged("Direct Connection checkbox was not selected"));
}

TEST_F(SavedConnectionsTest, BackFromTheBrokerConnectionOfASavedConnectionReturnsToTheList)
{
    harness.store_saved_connections({SavedConnectionInfo("Office", "office.example", "alice", "CORP", "d-1", 3)});
    harness.probe_answers(B::BROKER_KELM);
    harness.client(B::BROKER_KELM).on_connect(R(), verified(), Timing::Never());
    choose("Office");
    // The connection came from the list, so going back must show the list a second time and not
    // the address page. The address taken from the entry has to be cleared on the way.
    harness.view.answer("status:Connecting", Interaction::RESULT_BACK);
    choose("", Interaction::RESULT_QUIT);

    harness.run(options().initShowSavedConnections(true));

    EXPECT_TRUE(harness.logged("Clearing URL.."));
    EXPECT_EQ(std::count(harness.view.transcript.begin(), harness.view.transcript.end(), "show saved connections"), 2);
    EXPECT_FALSE(contains(harness.view.transcript, "show address"));
    EXPECT_EQ(machine().get_server_url(), "");
}

TEST_F(SavedConnectionsTest, APageTheViewCannotOfferIsReportedAndTheDialogueStepsBack)
{
    harness.view.withhold("address");
    harness.view.answer("error", Interaction::RESULT_NEXT);

    // No quit is scripted: once the error page is answered, the run ends by itself and returns 1.
    EXPECT_EQ(harness.run(options()), 1);

    ASSERT_EQ(harness.view.errors.size(), 1u);
    EXPECT_EQ(harness.view.errors[0].text, "This step cannot be shown in the current view.");
    EXPECT_TRUE(harness.logged("The view offers no address page", 1, -500));
    EXPECT_TRUE(harness.logged("State machine is currently in the following state(s): GettingUrl."));
}

TEST_F(SavedConnectionsTest, AMissingCertificatePageStepsBackToTheAddress)
{
    harness.view.withhold("certificate");
    harness.probe_answers(B::BROKER_KELM);
    // The certificate is not verified but may be accepted, so the dialogue needs the page that is
    // withheld above.
    harness.client(B::BROKER_KELM).on_connect(R(), needs_consent(true));
    type_address("broker.example");
    harness.view.answer("error", Interaction::RESULT_NEXT);
    harness.view.answer("address", Interaction::RESULT_QUIT);

    harness.run(options());

    EXPECT_TRUE(harness.logged("The view offers no certificate page", 1, -500));
    EXPECT_TRUE(harness.logged("Clearing URL.."));
    // Without the page nobody can consent, so the exchange with the broker must not get as far as
    // the hello.
    EXPECT_FALSE(contains(harness.client(B::BROKER_KELM).requests, "send_hello"));
}
