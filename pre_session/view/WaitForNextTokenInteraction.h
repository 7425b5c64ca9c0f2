#pragma once

#include <memory>

#include "session_base/view/Interaction.h"

class SettingsManager;

// Asks the user to wait until the token shows a new code, then confirm.
class WaitForNextTokenInteraction : public Interaction
{
public:
    explicit WaitForNextTokenInteraction(std::weak_ptr<SettingsManager> settings = {})
        : m_settings(std::move(settings))
    {
    }
    ~WaitForNextTokenInteraction() override {}

    virtual void set_widget_focus() = 0;

    std::weak_ptr<SettingsManager> settings() const { return m_settings; }

private:
    std::weak_ptr<SettingsManager> m_settings;
};
