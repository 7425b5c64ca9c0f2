#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class domain_login_interactionClass;
}

// The sign-in dialog of the widget view: user name, password and a domain
// that may be picked or typed. Accepting it remembers the user name and
// domain in the phase's settings store.
class DomainLoginInteraction_Qt : public IndicatedSignInDialog_Qt<DomainLoginInteraction>
{
    Q_OBJECT

public:
    DomainLoginInteraction_Qt(std::weak_ptr<SettingsManager> settings, const QString& title);
    ~DomainLoginInteraction_Qt() override;

    void set_readonly_username(bool readonly) override;
    std::string username() override;
    void set_username(const std::string& name) override;
    std::string password() override;
    void set_password(const std::string& password) override;
    std::string domain() override;
    void set_domains(const std::vector<std::string>& domains, int selected_index) override;
    // Matches a listed domain whatever its case; an unknown one changes nothing.
    void select_domain(const std::string& domain) override;
    void set_enable_clear_err(bool) override {}
    void load_recent_login_details() override;
    void set_widget_focus() override;

private slots:
    void save_recent_login_details();

private:
    std::unique_ptr<Ui::domain_login_interactionClass> m_ui;
};
