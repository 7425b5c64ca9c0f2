#pragma once

#include <memory>
#include <string>

#include "session_base/view/Interaction.h"

class SettingsManager;

// Asks for a new SecurID PIN twice; OK only while both entries are equal and
// not empty.
class EnterPinInteraction : public Interaction
{
public:
    explicit EnterPinInteraction(std::weak_ptr<SettingsManager> settings = {}) : m_settings(std::move(settings)) {}
    ~EnterPinInteraction() override {}

    virtual std::string pin1() = 0;
    virtual void set_pin1(const std::string& pin) = 0;
    virtual std::string pin2() = 0;
    virtual void set_pin2(const std::string& pin) = 0;
    virtual void set_widget_focus() = 0;
    virtual bool verify_matching_PINs() = 0;

    std::weak_ptr<SettingsManager> settings() const { return m_settings; }

private:
    std::weak_ptr<SettingsManager> m_settings;
};
