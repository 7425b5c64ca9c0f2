#pragma once

#include <string>

#include "pre_session/controller/ConnectingToBrokerStates.h"

struct InitializingSmartcard;
struct EnterPin;
struct AccessingSmartcard;
struct WarnLastChance;

// Opening the user's smart card. Smart cards are not supported: the first
// step says so and starts the dialogue again.
struct UnlockingSmartcard : UnlockingSmartcardBase<UnlockingSmartcard, ConnectingToBroker, InitializingSmartcard>
{
    explicit UnlockingSmartcard(my_context ctx);

    const std::string& get_smartcard_pin() const { return m_pin; }
    void set_smartcard_pin(const std::string& pin) { m_pin = pin; }

private:
    std::string m_pin;
};

struct InitializingSmartcard : UnlockingSmartcardBase<InitializingSmartcard, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvNext, EnterPin>>;

    explicit InitializingSmartcard(my_context ctx);
    bool initialize_smartcard();
};

struct EnterPin : UnlockingSmartcardBase<EnterPin, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvAccessSmartcard, AccessingSmartcard>>;

    explicit EnterPin(my_context ctx);
};

struct AccessingSmartcard : UnlockingSmartcardBase<AccessingSmartcard, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvSmartcardUnlocked, ProbingForValidIssuers>,
                                sc::termination<EvCardLocked>, sc::transition<EvLastChance, WarnLastChance>,
                                sc::transition<EvInvalidPin, EnterPin>>;

    explicit AccessingSmartcard(my_context ctx);
};

struct WarnLastChance : UnlockingSmartcardBase<WarnLastChance, UnlockingSmartcard>
{
    using reactions = mpl::list<sc::transition<EvNext, EnterPin>>;

    explicit WarnLastChance(my_context ctx);
};
