/*
 * Declares the widget form of the passcode step, which fills in the toolkit-neutral interface so
 * that callers can drive it without knowing Qt's widgets.
 */
#pragma once

#include <memory>
#include <string>

#include <QString>

#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class enter_rsa_passcode_interactionClass;
}

// SecurID sign-in: user name and passcode.
class RSAPasscodeInteraction_Qt : public IndicatedSignInDialog_Qt<RsaPasscodeInteraction>
{
public:
    explicit RSAPasscodeInteraction_Qt(const QString& title);
    // Defined in the .cpp, where the form class is complete: unique_ptr cannot delete a type that
    // is only forward-declared, as it is here.
    ~RSAPasscodeInteraction_Qt() override;

    void set_readonly_username(bool readonly) override;
    std::string username() override;
    void set_username(const std::string& name) override;
    std::string passcode() override;
    void set_passcode(const std::string& passcode) override;
    void set_widget_focus() override;

private:
    // Owns the form object; the widgets it points to are children of the dialog and are deleted
    // with it.
    std::unique_ptr<Ui::enter_rsa_passcode_interactionClass> m_ui;
};
