#pragma once

#include <string>
#include <vector>

#include "broker_client_tools/ConnectionBrokerClient.h"
#include "pre_session/view/SecurityIndicatorInteraction.h"

// The desktop list. RESULT_NEXT connects to desktop_id(); RESULT_NEW_CONNECTION
// asks to reset desktop_id(); RESULT_SAVE saves the connection (edit mode).
class VmListInteraction : public SecurityIndicatorInteraction
{
public:
    ~VmListInteraction() override {}

    virtual void set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops) = 0;
    // How many more desktops the broker offered than the list holds; a page
    // that shows a list says so when there are any.
    virtual void set_unlisted_desktops(size_t) {}
    virtual void set_desktop_id(const std::string& id) = 0;
    // The desktop the user acted on.
    virtual std::string desktop_id() = 0;
    virtual void setViewWindowed(bool windowed) = 0;
    virtual bool getViewWindowed() = 0;
    // Offers saving the connection.
    virtual void setEditing(bool) {}
    virtual void setSelectedCell(const std::string&) {}
    // Name of the selected desktop.
    virtual std::string getSelectedCell() { return std::string(); }
};
