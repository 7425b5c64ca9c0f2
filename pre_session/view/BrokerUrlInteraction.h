#pragma once

#include <string>
#include <vector>

#include "session_base/view/Interaction.h"

class PreSessionController;
struct SavedConnectionInfo;

// The address page: broker or host address, connection name, direct-host
// choice. Results: RESULT_NEXT, RESULT_SAVE, RESULT_BACK.
class BrokerUrlInteraction : public Interaction
{
public:
    explicit BrokerUrlInteraction(PreSessionController* controller = nullptr) : m_controller(controller) {}
    ~BrokerUrlInteraction() override {}

    virtual void setBrokerUrl(const std::string& url) = 0;
    // Position of the edited entry among the saved connections.
    virtual void setOrigIndex(int) {}
    // Kept by pointer; the list must outlive the page.
    virtual void setSavedConnections(const std::vector<SavedConnectionInfo>* connections) = 0;
    virtual void setConnectionName(const std::string& name) = 0;
    virtual void setDirectConnection(bool direct) = 0;
    virtual void enableBackButton(bool enable) = 0;
    virtual void enableSaveButton(bool) {}
    virtual std::string getBrokerUrl() = 0;
    virtual std::string getConnectionName() = 0;
    virtual bool isDirectConnection() = 0;
    virtual bool isEditing() const { return false; }
    // Whether the sign-in opens the user's smart card. A view without the
    // choice hands back what it was given.
    virtual void setUseSmartcard(bool use) { m_use_smartcard = use; }
    virtual bool useSmartcard() { return m_use_smartcard; }
    virtual void setEditing(bool) {}
    virtual void load_recent_servers() = 0;
    virtual void save_recent_servers() = 0;
    virtual void display() = 0;

    PreSessionController* controller() const { return m_controller; }

private:
    PreSessionController* m_controller;
    bool m_use_smartcard = false;
};
