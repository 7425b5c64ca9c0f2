/*
 * Publishes the ENTER_DOMAIN_LOGIN page and holds the user name, password and domain given for it.
 * The values can be set one by one, which leaves the page open, or together through
 * set_domain_login, which also finishes it. Each accessor takes the lock for itself and hands out
 * a copy.
 */
#include "pre_session/view/impls/testView/DomainLoginInteraction_Test.h"

DomainLoginInteraction_Test::DomainLoginInteraction_Test(std::weak_ptr<SettingsManager> settings)
    : TestSecurityIndicator<DomainLoginInteraction>(std::move(settings))
{
}

void DomainLoginInteraction_Test::show_interaction()
{
    publish(new_page(TestViewCmd::Response::ENTER_DOMAIN_LOGIN));
}

void DomainLoginInteraction_Test::set_domain_login(const std::string& user, const std::string& password,
                                                   const std::string& domain)
{
    // The setters each lock m_lock, which is not recursive, so this method must not hold it while
    // calling them. answer() comes last: a reader that sees RESULT_NEXT then finds all three texts
    // in place.
    set_username(user);
    set_password(password);
    select_domain(domain);
    answer(RESULT_NEXT);
}

std::string DomainLoginInteraction_Test::username()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_username;
}

void DomainLoginInteraction_Test::set_username(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_username = name;
}

std::string DomainLoginInteraction_Test::password()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_password;
}

void DomainLoginInteraction_Test::set_password(const std::string& password)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_password = password;
}

std::string DomainLoginInteraction_Test::domain()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_domain;
}

void DomainLoginInteraction_Test::select_domain(const std::string& domain)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_domain = domain;
}

void DomainLoginInteraction_Test::set_readonly_username(bool) {}
void DomainLoginInteraction_Test::set_domains(const std::vector<std::string>&, int) {}
void DomainLoginInteraction_Test::set_enable_clear_err(bool) {}
void DomainLoginInteraction_Test::load_recent_login_details() {}
void DomainLoginInteraction_Test::set_widget_focus() {}
