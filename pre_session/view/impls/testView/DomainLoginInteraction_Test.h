/*
 * Declares a sign-in page whose answer arrives as one call with all three texts and is read back
 * piece by piece. The setters alone do not finish the page; only set_domain_login does both.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/impls/testView/TestSecurityIndicator.h"

// The sign-in page: the harness gives user name, password and domain.
class DomainLoginInteraction_Test : public TestSecurityIndicator<DomainLoginInteraction>
{
public:
    explicit DomainLoginInteraction_Test(std::weak_ptr<SettingsManager> settings = {});

    void show_interaction() override;

    // The harness's answer: stores the three texts, then finishes with
    // RESULT_NEXT.
    void set_domain_login(const std::string& user, const std::string& password, const std::string& domain);

    std::string username() override;
    void set_username(const std::string& name) override;
    std::string password() override;
    void set_password(const std::string& password) override;
    std::string domain() override;
    void select_domain(const std::string& domain) override;

    // These overrides are accepted without effect: no domain list is kept, and a name marked
    // read-only can still be set.
    void set_readonly_username(bool readonly) override;
    void set_domains(const std::vector<std::string>& domains, int selected_index) override;
    void set_enable_clear_err(bool enable) override;
    void load_recent_login_details() override;
    void set_widget_focus() override;

private:
    // Guards the three texts below, one access at a time; it does not make reading all three a
    // single step.
    std::mutex m_lock;
    std::string m_username;
    std::string m_password;
    std::string m_domain;
};
