/*
 * Implements the page with overrides that have no effect: showing, hiding and filling it do
 * nothing, and the selected name is an empty string. The settings pointer is moved on to the base
 * class.
 */
#include "pre_session/view/impls/testView/ConnectionManagerInteraction_Test.h"

ConnectionManagerInteraction_Test::ConnectionManagerInteraction_Test(std::weak_ptr<SettingsManager> settings)
    : TestInteraction<ConnectionManagerInteraction>(std::move(settings))
{
}

void ConnectionManagerInteraction_Test::show_interaction() {}
void ConnectionManagerInteraction_Test::hide_interaction() {}
void ConnectionManagerInteraction_Test::display() {}
void ConnectionManagerInteraction_Test::setSavedConnections(const std::vector<SavedConnectionInfo>*) {}

std::string ConnectionManagerInteraction_Test::selectedSavedConnectionName()
{
    return std::string();
}
