#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pre_session/controller/ConnectingToBrokerStates.h"

struct InitializingSmartcard;
struct EnterPin;
struct AccessingSmartcard;
struct WarnLastChance;

// Opening the user's smart card before the broker connection is made with its
// certificate: the card is opened and watched, its PIN asked for (or taken
// once from the command line) and checked on the card, each blocking call on
// a thread of its own.
struct UnlockingSmartcard : UnlockingSmartcardBase<UnlockingSmartcard, ConnectingToBroker, InitializingSmartcard>
{
    explicit UnlockingSmartcard(my_context ctx);

    SecretString take_smartcard_pin() { return std::move(m_pin); }
    // The warning of the last attempt was shown: the PIN page asked next
    // does not say it again.
    void note_last_chance_warned() { m_last_chance_warned = true; }
    bool last_chance_warned() const { return m_last_chance_warned; }

private:
    SecretString m_pin;
    bool m_last_chance_warned = false;
};

struct InitializingSmartcard : UnlockingSmartcardBase<InitializingSmartcard, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvNext, EnterPin>>;

    explicit InitializingSmartcard(my_context ctx);
    // True when a reader and card are usable; false after the user ended the
    // wait or after the error was shown.
    bool initialize_smartcard();

private:
    // The key of the card the user chose; none when the user left instead.
    std::optional<std::string> choose_card(const std::vector<SmartcardCard>& cards);

    bool m_user_ended = false;
};

struct EnterPin : UnlockingSmartcardBase<EnterPin, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvAccessSmartcard, AccessingSmartcard>>;

    explicit EnterPin(my_context ctx);
};

struct AccessingSmartcard : UnlockingSmartcardBase<AccessingSmartcard, UnlockingSmartcard>
{
    // A locked card is reported and the dialogue starts again at the address
    // page: the user may sign in another way or with another card.
    using reactions = mpl::list<sc::transition<EvSmartcardUnlocked, ProbingForValidIssuers>,
                                sc::transition<EvCardLocked, PreSessionState>,
                                sc::transition<EvLastChance, WarnLastChance>, sc::transition<EvInvalidPin, EnterPin>>;

    explicit AccessingSmartcard(my_context ctx);
};

struct WarnLastChance : UnlockingSmartcardBase<WarnLastChance, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvNext, EnterPin>>;

    explicit WarnLastChance(my_context ctx);
};
