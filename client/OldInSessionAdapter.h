#pragma once

#include "in_session/controller/IInSessionManager.h"

// Serves "use-old-in-session" in this build: the older controller's calls
// carried out by an in-session manager with the older path's window mode
// and title.
class OldInSessionAdapter : public IInSessionController
{
public:
    OldInSessionAdapter(InSessionManagerFactory make_manager, InSessionResources resources,
                        PervasiveSessionData& data);

    bool initialize(const std::string& usb_list_file, bool usb_disabled) override;
    void run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                     sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level, bool use_smart_card,
                     bool windowed, bool multimonitor, const std::string& title, bool brokered) override;

private:
    InSessionManagerFactory m_make_manager;
    InSessionResources m_resources;
    PervasiveSessionData& m_data;
    std::string m_usb_list;
    bool m_usb_disabled = false;
};
