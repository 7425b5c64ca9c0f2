/*
 * Keeps one security level and its text for a test page, guarded by a mutex. The controller sets
 * both through setSecurityIndicator, and add_page_details hands them to add_security_mode for the
 * page being filled.
 */
#pragma once

#include <mutex>
#include <string>

#include "pre_session/view/SecurityIndicatorInteraction.h"
#include "pre_session/view/impls/testView/SecurityModePage.h"
#include "session_base/view/impls/testView/TestInteraction.h"
#include "session_base/view/impls/testView/TestPageDetails.h"

// A test interaction that also holds a security indicator, reported with its
// page. Until the controller sets it, it says that the server's identity was
// not verified.
template <typename Interface>
class TestSecurityIndicator : public TestInteraction<Interface>, public TestPageDetails
{
public:
    using TestInteraction<Interface>::TestInteraction;

    void add_page_details(TestViewCmd::Response& page) const override
    {
        // The getters take m_security_lock themselves, and std::mutex is not recursive, so holding
        // it here would deadlock.
        add_security_mode(page, security_level(), security_text());
    }

    void setSecurityIndicator(SecurityIndicatorInteraction::ESecurityLevel level, const std::string& text) override
    {
        // One lock covers both writes, so no getter runs between them.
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
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_security_lock;
    SecurityIndicatorInteraction::ESecurityLevel m_level = SecurityIndicatorInteraction::SECURITY_ERROR;
    std::string m_text;
};
