#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

namespace Ui
{
class connection_server_interactionClass;
}
class SettingsManager;

// The address dialog of the widget view: an editable list of the recently
// used broker addresses and the direct-host switch. Accepting it stores the
// chosen address first in the recent list.
class BrokerUrlInteraction_Qt : public SignInDialog_Qt<BrokerUrlInteraction>
{
    Q_OBJECT

public:
    // The controller is the phase's; the recent list is read through it.
    BrokerUrlInteraction_Qt(PreSessionController* controller, const QString& title);
    ~BrokerUrlInteraction_Qt() override;

    // The address the sign-in holds when it asks again (after a cancel, an
    // address given on the command line too) is the one in the box.
    void setBrokerUrl(const std::string& url) override;
    // The dialog lists recent addresses instead of saved connections, so
    // these ask nothing of it.
    void setSavedConnections(const std::vector<SavedConnectionInfo>*) override {}
    void setConnectionName(const std::string&) override {}
    void setDirectConnection(bool) override {}
    void enableBackButton(bool) override {}

    // The address as typed, unchanged.
    std::string getBrokerUrl() override;
    // Every showing waits in the address field, also after Cancel was
    // clicked: Return then goes on and typed text is the address.
    void show_interaction() override;
    std::string getConnectionName() override { return std::string(); }
    bool isDirectConnection() override;
    void setUseSmartcard(bool use) override;
    bool useSmartcard() override;
    void load_recent_servers() override;
    void display() override;

public slots:
    void save_recent_servers() override;

private:
    std::shared_ptr<SettingsManager> settings() const;
    void commit_edited_text();

    std::unique_ptr<Ui::connection_server_interactionClass> m_ui;
};
