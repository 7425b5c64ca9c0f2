#include "client/OldInSessionAdapter.h"

#include "client/MinimalInSessionManager.h"

OldInSessionAdapter::OldInSessionAdapter(PervasiveSessionData& data)
    : m_manager(std::make_unique<MinimalInSessionManager>(data, InSessionWindowOptions{}))
{
}

bool OldInSessionAdapter::initialize(const std::string& usb_list_file, bool usb_disabled)
{
    return m_manager->initialize(usb_list_file, usb_disabled);
}

void OldInSessionAdapter::run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                                      sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level,
                                      bool use_smart_card, bool /*windowed*/, bool /*multimonitor*/,
                                      const std::string& /*title*/, bool brokered)
{
    m_manager->runSession(target, alt_targets, ticket, log_level, use_smart_card, brokered, true);
}
