#include "client/ClientOptions.h"
#include "client/LoopSteps.h"
#include "session_base/settings/PervasiveSessionData.h"
#include "session_base/smartcard/SmartcardToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// A session signed in with a smart card ends when the card leaves its reader,
// unless the broker switched that off; the card's watch runs beside the
// session and ends with it.
namespace {

// A card that is in its reader until the test takes it out.
class CardInReader : public SmartcardToken
{
public:
    SmartcardTokenInfo info() override { return {}; }
    SmartcardLoginResult login(const SecretString&) override { return SmartcardLoginResult::Unlocked; }
    std::vector<SmartcardCertificate> certificates_with_keys() override { return {}; }
    bool sign(const std::vector<unsigned char>&, SmartcardSignature, const unsigned char*, unsigned int, unsigned char*,
              unsigned int*) override
    {
        return false;
    }
    bool present() override
    {
        ++asked;
        return in_reader;
    }
    std::atomic<bool> in_reader{true};
    std::atomic<int> asked{0};
};

// What the session saw, kept beyond the manager's life.
struct Seen
{
    std::atomic<int> removals{0};
    bool used_card = false;
};

// A session that runs until the card's removal reaches it, or at once when
// told not to wait.
class SessionWaitingForTheCard : public IInSessionManager
{
public:
    SessionWaitingForTheCard(CardInReader& card, bool wait, Seen& seen) : m_card(card), m_wait(wait), m_seen(seen) {}
    void scheduleDisconnect(int) override {}
    void suppressCursorWarp() override {}
    void allowFocusStealing() override {}
    void sendRelativeMouseOnMMB() override {}
    bool initialize(const std::string&, bool) override { return true; }
    void runSession(sHALV_VORIX_CLIENT_TARGET*, sHALV_VORIX_CLIENT_ALT_TARGETS*, sHALV_VORIX_CLIENT_GATEWAY_TICKET*,
                    std::optional<int>, bool use_smart_card, bool, bool) override
    {
        m_seen.used_card = use_smart_card;
        m_card.in_reader = false;  // the user takes the card out
        if (!m_wait)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_removed.wait(lock, [this] { return m_seen.removals > 0; });
    }
    bool isApplicationClosing() const override { return false; }
    int getDisconnectCause() const override { return 0; }
    void smartcardRemoved() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_seen.removals;
        m_removed.notify_all();
    }

private:
    CardInReader& m_card;
    bool m_wait;
    Seen& m_seen;
    std::mutex m_mutex;
    std::condition_variable m_removed;
};

InSessionOutcome run_session(PervasiveSessionData& data, CardInReader& card, bool wait, Seen& seen)
{
    SessionRecords records;
    ClientOptions options;
    InSessionManagerFactory factory = [&card, wait, &seen](const InSessionResources&, PervasiveSessionData&,
                                                           const InSessionWindowOptions&) {
        return std::unique_ptr<IInSessionManager>(std::make_unique<SessionWaitingForTheCard>(card, wait, seen));
    };
    return run_in_session_phase(factory, InSessionResources{}, data, options, InSessionWindowOptions{}, records, true,
                                false);
}

}  // namespace

TEST(SmartcardSession, RemovingTheCardEndsTheSessionItSignedIn)
{
    auto card = std::make_shared<CardInReader>();
    PervasiveSessionData data;
    data.smartcard_token = card;
    data.end_session_on_card_removal = true;
    Seen seen;
    // The session returns only once the removal has reached it.
    run_session(data, *card, /*wait=*/true, seen);
    EXPECT_EQ(seen.removals, 1);
    EXPECT_TRUE(seen.used_card) << "the session is told a card signed it in";
    EXPECT_EQ(data.smartcard_token, nullptr) << "the card is let go with its session";
    EXPECT_TRUE(data.session_ended_by_card_removal) << "the next sign-in is told why the session ended";
}

TEST(SmartcardSession, TheBrokerCanSwitchTheWatchOff)
{
    auto card = std::make_shared<CardInReader>();
    PervasiveSessionData data;
    data.smartcard_token = card;
    data.end_session_on_card_removal = false;
    Seen seen;
    run_session(data, *card, /*wait=*/false, seen);
    EXPECT_EQ(card->asked, 0) << "no watch on the card";
    EXPECT_EQ(seen.removals, 0);
    EXPECT_FALSE(data.session_ended_by_card_removal);
}
