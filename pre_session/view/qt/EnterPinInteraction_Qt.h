#pragma once

#include <memory>
#include <string>

#include <QString>

#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class enter_pin_interactionClass;
}

// A new SecurID PIN typed twice; OK only while both entries are equal and
// not empty.
class EnterPinInteraction_Qt : public SignInDialog_Qt<EnterPinInteraction>
{
    Q_OBJECT

public:
    EnterPinInteraction_Qt(std::weak_ptr<SettingsManager> settings, const QString& title);
    ~EnterPinInteraction_Qt() override;

    // OK follows what the fields hold whenever the dialog is shown.
    void show_interaction() override;

    std::string pin1() override;
    void set_pin1(const std::string& pin) override;
    std::string pin2() override;
    void set_pin2(const std::string& pin) override;
    // The first empty field, else the buttons.
    void set_widget_focus() override;

public slots:
    bool verify_matching_PINs() override;

private:
    std::unique_ptr<Ui::enter_pin_interactionClass> m_ui;
    // The mismatch is told once the user has typed into the second field:
    // while the first one is typed, the second is simply not filled yet.
    bool m_second_typed = false;
};
