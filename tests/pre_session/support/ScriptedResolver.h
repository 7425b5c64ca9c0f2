/*
 * Records the requested hosts and reports one scripted answer, whatever the host, after enough
 * update() calls. A new resolve() restarts the countdown.
 */
#pragma once

#include <string>
#include <vector>

#include "pre_session/controller/IHostNameResolver.h"
#include "tests/pre_session/support/ScriptedBrokerClient.h"

// A name lookup whose answer (addresses, or a failure when the list is empty)
// arrives after some polls or never.
class ScriptedResolver : public IHostNameResolver
{
public:
    ScriptedResolver(AddressList answer, Timing timing) : m_answer(std::move(answer)), m_timing(timing) {}

    void resolve(const std::string& host) override
    {
        hosts.push_back(host);
        m_finished = false;
        m_remaining = m_timing.polls;
    }
    void update() override
    {
        ++updates;
        if (m_finished || hosts.empty() || m_timing.mode == Timing::NEVER)
            return;
        // With polls = 2 the second update finishes the lookup.
        if (--m_remaining <= 0)
            m_finished = true;
    }
    bool isFinished() const override { return m_finished; }
    // A pending lookup counts as an error too, so ask isFinished() first to tell pending from
    // failed.
    bool hasError() const override { return !m_finished || m_answer.empty(); }
    bool addresses(AddressList& out) const override
    {
        if (hasError())
            return false;
        // Appends, so addresses already in out stay in front.
        out.insert(out.end(), m_answer.begin(), m_answer.end());
        return true;
    }

    std::vector<std::string> hosts;
    int updates = 0;

private:
    AddressList m_answer;
    Timing m_timing;
    int m_remaining = 0;
    bool m_finished = false;
};
