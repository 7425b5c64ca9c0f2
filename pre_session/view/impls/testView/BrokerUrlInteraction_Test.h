#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pre_session/view/BrokerUrlInteraction.h"
#include "session_base/view/impls/testView/TestInteraction.h"

// The address page: the harness names the broker (or a host directly).
class BrokerUrlInteraction_Test : public TestInteraction<BrokerUrlInteraction>
{
public:
    explicit BrokerUrlInteraction_Test(PreSessionController* controller = nullptr);

    void show_interaction() override;
    void display() override;

    // The harness's answer: stores the address and finishes with RESULT_NEXT.
    void setBrokerUrl(const std::string& url) override;
    std::string getBrokerUrl() override;
    void setDirectConnection(bool direct) override;
    bool isDirectConnection() override;
    std::string getConnectionName() override;

    void setSavedConnections(const std::vector<SavedConnectionInfo>* connections) override;
    void setConnectionName(const std::string& name) override;
    void enableBackButton(bool enable) override;
    void load_recent_servers() override;
    void save_recent_servers() override;

private:
    std::mutex m_lock;
    std::string m_url;
    bool m_direct = false;
};
