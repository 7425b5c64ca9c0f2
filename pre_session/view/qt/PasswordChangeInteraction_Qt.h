#pragma once

#include <memory>
#include <string>

#include <QString>

#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class password_change_interactionClass;
}

// Old password and the new one twice. OK is on only while the two new
// entries are equal and neither the old nor the new one is empty.
class PasswordChangeInteraction_Qt : public IndicatedSignInDialog_Qt<PasswordChangeInteraction>
{
    Q_OBJECT

public:
    explicit PasswordChangeInteraction_Qt(const QString& title);
    ~PasswordChangeInteraction_Qt() override;

    // OK follows what the fields hold whenever the dialog is shown, whoever
    // filled them.
    void show_interaction() override;
    // Ends the wait without an answer: the dialog reads as cancelled.
    void setQuit() override;

    void set_info(const std::string& text) override;
    std::string old_pwd() override;
    void set_old_pwd(const std::string& password) override;
    std::string new_pwd1() override;
    void set_new_pwd1(const std::string& password) override;
    std::string new_pwd2() override;
    void set_new_pwd2(const std::string& password) override;
    void set_widget_focus() override;
    void set_enable_clear_err(bool) override {}

    // Empties the three fields: a new sign-in phase starts without them.
    void clear_secrets();

public slots:
    bool verify_matching_pwds() override;

private:
    std::unique_ptr<Ui::password_change_interactionClass> m_ui;
    // As with the PIN: a mismatch is told once the confirmation was typed.
    bool m_confirmation_typed = false;
};
