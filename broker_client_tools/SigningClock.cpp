/*
 * Keeps signing time out of steady time: timing() wraps a signer so that begin() and end() bracket
 * it, and now() subtracts the total they gather under one mutex.
 */
#include "broker_client_tools/SigningClock.h"

std::shared_ptr<SigningClock> SigningClock::create()
{
    return std::shared_ptr<SigningClock>(new SigningClock());
}

std::chrono::steady_clock::time_point SigningClock::now() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 3 s signed before and a signature begun at 100 s, this stays at 97 s; ending at 105 s
    // makes the total 8 s, so time resumes from 97 s.
    if (m_under_way > 0)
        return m_since - m_signing;
    return std::chrono::steady_clock::now() - m_signing;
}

void SigningClock::begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Overlapping signatures count as one stretch, from the first start to the last end.
    if (m_under_way++ == 0)
        m_since = std::chrono::steady_clock::now();
}

void SigningClock::end()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_under_way == 0)
        m_signing += std::chrono::steady_clock::now() - m_since;
}

RsaSigningHandler SigningClock::timing(RsaSigningHandler signer)
{
    std::shared_ptr<SigningClock> clock = shared_from_this();
    return [clock, signer](const CardSignatureInput& input, unsigned char* signature, unsigned int* signature_length) {
        if (!signer)
            return 0;
        clock->begin();
        // The destructor calls end() even if the signer throws; otherwise the clock would stand
        // still for good.
        struct Ending {
            SigningClock& clock;
            ~Ending() { clock.end(); }
        } ending{*clock};
        return signer(input, signature, signature_length);
    };
}
