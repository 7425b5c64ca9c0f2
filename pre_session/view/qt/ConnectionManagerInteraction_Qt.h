#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pre_session/view/ConnectionManagerInteraction.h"
#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"

// The widget view offers no saved-connections list. Should the controller
// ever show this page, it answers at once with a new connection, which leads
// to the address dialog.
class ConnectionManagerInteraction_Qt : public BasicInteractionImpl_Qt, public ConnectionManagerInteraction
{
public:
    explicit ConnectionManagerInteraction_Qt(std::weak_ptr<SettingsManager> settings);

    void show_interaction() override { m_shown = true; }
    void hide_interaction() override { m_shown = false; }
    EResultType result_interaction() const override { return m_shown ? RESULT_NEW_CONNECTION : RESULT_NONE; }
    bool isFinished() const override { return m_shown; }
    void setFinished(bool) override {}

    void setSavedConnections(const std::vector<SavedConnectionInfo>*) override {}
    std::string selectedSavedConnectionName() override { return std::string(); }
    void display() override {}

private:
    bool m_shown = false;
};
