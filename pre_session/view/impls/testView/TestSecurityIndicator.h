#pragma once

#include <mutex>
#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"
#include "pre_session/view/impls/testView/TestInteraction.h"

// A test interaction that also holds a security indicator, reported with its
// page. Until the controller sets it, it says that the server's identity was
// not verified.
template <typename Interface>
class TestSecurityIndicator : public TestInteraction<Interface>
{
public:
    using TestInteraction<Interface>::TestInteraction;

    void setSecurityIndicator(SecurityIndicatorInteraction::ESecurityLevel level, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(m_security_lock);
        m_level = level;
        m_text = text;
    }
    SecurityIndicatorInteraction::ESecurityLevel security_level() const override
    {
        std::lock_guard<std::mutex> guard(m_security_lock);
        return m_level;
    }
    std::string security_text() const override
    {
        std::lock_guard<std::mutex> guard(m_security_lock);
        return m_text;
    }

private:
    mutable std::mutex m_security_lock;
    SecurityIndicatorInteraction::ESecurityLevel m_level = SecurityIndicatorInteraction::SECURITY_ERROR;
    std::string m_text;
};
