/*
 * Translates the older controller's two calls into the life of an in-session manager. The USB
 * settings are only stored at first; each run then makes a new manager, initialises it with them,
 * runs the session and deletes it.
 */
#include "client/OldInSessionAdapter.h"

// The session data is held by reference and must outlive the adapter.
OldInSessionAdapter::OldInSessionAdapter(InSessionManagerFactory make_manager, InSessionResources resources,
                                         PervasiveSessionData& data)
    : m_make_manager(std::move(make_manager)), m_resources(std::move(resources)), m_data(data)
{
}

bool OldInSessionAdapter::initialize(const std::string& usb_list_file, bool usb_disabled)
{
    m_usb_list = usb_list_file;
    m_usb_disabled = usb_disabled;
    return true;
}

void OldInSessionAdapter::run_session(sHALV_VORIX_CLIENT_TARGET* target, sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                                      sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level,
                                      bool use_smart_card, bool windowed, bool /*multimonitor*/,
                                      const std::string& title, bool brokered)
{
    InSessionWindowOptions windows;
    windows.windowed = windowed;
    windows.title = title;
    std::unique_ptr<IInSessionManager> manager = m_make_manager(m_resources, m_data, windows);
    manager->initialize(m_usb_list, m_usb_disabled);
    // The older call carries no USB permission from the broker, so true is passed; the stored
    // usb_disabled still applies through initialize.
    manager->runSession(target, alt_targets, ticket, log_level, use_smart_card, brokered, true);
}
