#pragma once

#include <memory>
#include <string>
#include <vector>

#include "session_base/view/Interaction.h"

class SettingsManager;
struct SavedConnectionInfo;

// The saved-connections page. RESULT_NEXT connects to the selected entry;
// RESULT_NEW_CONNECTION asks for a new one, or to edit one when getEditing().
class ConnectionManagerInteraction : public Interaction
{
public:
    explicit ConnectionManagerInteraction(std::weak_ptr<SettingsManager> settings = {})
        : m_settings(std::move(settings))
    {
    }
    ~ConnectionManagerInteraction() override {}

    // Kept by pointer; the list must outlive the page.
    virtual void setSavedConnections(const std::vector<SavedConnectionInfo>* connections) = 0;
    virtual std::string selectedSavedConnectionName() = 0;
    virtual void display() = 0;
    virtual void setEditing(bool) {}
    virtual void setEditConnection(std::string) {}
    virtual bool getEditing() { return false; }
    virtual std::string getEditConnection() { return std::string(); }

    std::weak_ptr<SettingsManager> settings() const { return m_settings; }

private:
    std::weak_ptr<SettingsManager> m_settings;
};
