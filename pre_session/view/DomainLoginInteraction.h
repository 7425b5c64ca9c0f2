#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pre_session/view/SecurityIndicatorInteraction.h"

class SettingsManager;

// The sign-in page: user name, password and domain.
class DomainLoginInteraction : public SecurityIndicatorInteraction
{
public:
    explicit DomainLoginInteraction(std::weak_ptr<SettingsManager> settings = {})
        : m_settings(std::move(settings))
    {
    }
    ~DomainLoginInteraction() override {}

    virtual void set_readonly_username(bool readonly) = 0;
    virtual std::string username() = 0;
    virtual void set_username(const std::string& name) = 0;
    virtual std::string password() = 0;
    virtual void set_password(const std::string& password) = 0;
    virtual std::string domain() = 0;
    virtual void set_domains(const std::vector<std::string>& domains, int selected_index) = 0;
    // Selects the entry with that text, if there is one.
    virtual void select_domain(const std::string& domain) = 0;
    virtual bool isEditing() const { return false; }
    virtual void setEditing(bool) {}
    // Typing in the user-name or password box then clears the page's error.
    virtual void set_enable_clear_err(bool enable) = 0;
    // Fills an empty user-name box from the recent login of the settings store.
    virtual void load_recent_login_details() = 0;
    virtual void set_widget_focus() = 0;

    std::weak_ptr<SettingsManager> settings() const { return m_settings; }

private:
    std::weak_ptr<SettingsManager> m_settings;
};
