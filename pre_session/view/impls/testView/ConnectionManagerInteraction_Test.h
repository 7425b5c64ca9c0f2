/*
 * Declares a page that accepts the connection manager's calls but keeps no list and no selection
 * of its own.
 */
#pragma once

#include <string>
#include <vector>

#include "pre_session/view/ConnectionManagerInteraction.h"
#include "session_base/view/impls/testView/TestInteraction.h"

// The saved-connections page. It publishes nothing, so a harness cannot
// answer it.
class ConnectionManagerInteraction_Test : public TestInteraction<ConnectionManagerInteraction>
{
public:
    // The settings may be left out; the base class then gets an empty weak pointer.
    explicit ConnectionManagerInteraction_Test(std::weak_ptr<SettingsManager> settings = {});

    void show_interaction() override;
    void hide_interaction() override;
    void display() override;
    void setSavedConnections(const std::vector<SavedConnectionInfo>* connections) override;
    std::string selectedSavedConnectionName() override;
};
