#pragma once

#include "broker_https_xml_client/IHttpsXmlClient.h"

#include <chrono>
#include <memory>
#include <mutex>

// A steady clock that stands still while a smart card signs: time limits
// meant for a broker's answer (the broker-type probe gives a kind 1 s at
// first) measured on it never expire on the card's time, however slow the
// card. Thread-safe: the card signs on a transport's worker while the limit
// is checked on the owner's thread.
class SigningClock : public std::enable_shared_from_this<SigningClock> {
public:
    static std::shared_ptr<SigningClock> create();

    // Steady time less every signature's time; a signature under way counts
    // from its start.
    std::chrono::steady_clock::time_point now() const;
    // `signer` with its time kept off this clock.
    RsaSigningHandler timing(RsaSigningHandler signer);

private:
    SigningClock() = default;
    void begin();
    void end();

    mutable std::mutex m_mutex;
    std::chrono::steady_clock::duration m_signing{0};  // signatures that have ended
    int m_under_way = 0;
    std::chrono::steady_clock::time_point m_since;      // of the signatures under way
};
