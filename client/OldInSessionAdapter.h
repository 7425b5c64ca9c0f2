#pragma once

#include "client/IInSessionManager.h"

// Serves "use-old-in-session" in this build: the older controller's calls
// carried out by the minimal in-session phase.
class OldInSessionAdapter : public IInSessionController
{
public:
    explicit OldInSessionAdapter(PervasiveSessionData& data);

    bool initialize(const std::string& usb_list_file, bool usb_disabled) override;
    void run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                     sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level, bool use_smart_card,
                     bool windowed, bool multimonitor, const std::string& title, bool brokered) override;

private:
    std::unique_ptr<IInSessionManager> m_manager;
};
