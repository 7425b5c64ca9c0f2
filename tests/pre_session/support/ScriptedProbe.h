/*
 * Answers a broker-type request through the completion handed in with it: during the request
 * itself, from a later update() once the scripted polls are counted down, or not at all. Counters
 * and an optional shared log record how the controller drove it.
 */
#pragma once

#include <string>
#include <vector>

#include "pre_session/controller/IBrokerProbe.h"
#include "tests/pre_session/support/ScriptedBrokerClient.h"

// A broker-type probe that answers with a scripted kind after some polls,
// inside the request, or never.
class ScriptedProbe : public IBrokerProbe
{
public:
    ScriptedProbe(BROKER_TYPE answer, Timing timing) : m_answer(answer), m_timing(timing) {}

    void get_broker_type(const Completion& completion) override
    {
        m_completion = completion;
        if (m_timing.mode == Timing::INLINE)
            fire();
        else
            m_remaining = m_timing.polls;
    }
    void disconnect_from_broker() override { ++disconnects; }
    void present_client_certificate(x509_st* certificate, const ConnectionBrokerClient::RsaSigningHandler& handler,
                                    const std::string&) override
    {
        if (certificate && handler)
            ++certificates_presented;
    }
    int certificates_presented = 0;
    void update() override
    {
        ++updates;
        if (m_poll_log)
            m_poll_log->push_back("probe");
        // The count is tested after the decrement: with polls = 2 the first update stays silent
        // and the second answers. An empty completion, before a request or after the answer, stops
        // the countdown.
        if (m_completion && m_timing.mode == Timing::AFTER_POLLS && --m_remaining <= 0)
            fire();
    }

    void set_poll_log(std::vector<std::string>* log) { m_poll_log = log; }
    int updates = 0;
    int disconnects = 0;

private:
    void fire()
    {
        // The member is emptied before the call, so a new request made from inside the callback is
        // kept.
        Completion completion;
        completion.swap(m_completion);
        completion(m_answer);
    }

    BROKER_TYPE m_answer;
    Timing m_timing;
    int m_remaining = 0;
    Completion m_completion;
    std::vector<std::string>* m_poll_log = nullptr;
};
