#pragma once

#include "pre_session/controller/IPreSessionController.h"

// The sign-in phase while the program is built without its sign-in
// controller: it ends at once with "no session", so the program exits cleanly.
class PlaceholderPreSessionController : public IPreSessionController
{
public:
    int set_up_session(const PreSessionOptions& options) override;
    int getConnectionResult() const override { return m_result; }
    bool get_session_details(ConnectionBrokerClient::Target&, ConnectionBrokerClient::AltTargets&,
                             ConnectionBrokerClient::GatewayTicket&, bool&) const override
    {
        return false;
    }
    std::string get_username() const override { return {}; }
    std::string get_poolname() const override { return {}; }
    bool get_viewmode() const override { return m_windowed; }
    bool isViewClosingApplication() const override { return false; }

private:
    int m_result = RESULT_NOT_RUN;
    bool m_windowed = false;
};
