#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/impls/testView/TestSecurityIndicator.h"

// The desktop list: the harness sees the names in list order and picks one
// by name.
class VmListInteraction_Test : public TestSecurityIndicator<VmListInteraction>
{
public:
    void show_interaction() override;

    // The harness's choice: selects the first desktop of that exact name (or
    // none) and finishes with RESULT_NEXT, even without a match. True when a
    // desktop was selected.
    bool set_desktop(const std::string& name);
    // The same selection, finished with RESULT_NEW_CONNECTION (reset it).
    bool reset_desktop(const std::string& name);

    void set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops) override;
    void set_desktop_id(const std::string& id) override;
    std::string desktop_id() override;
    void setViewWindowed(bool windowed) override;
    bool getViewWindowed() override;
    void setSelectedCell(const std::string& cell) override;
    std::string getSelectedCell() override;

private:
    // Index of the first desktop named name, -1 when none; m_lock held.
    int find_by_name(const std::string& name) const;

    std::mutex m_lock;
    std::vector<ConnectionBrokerClient::DesktopInfo> m_desktops;
    int m_selected = -1;
    std::string m_selected_cell;
    // The harness has no window choice of its own: the mode the sign-in
    // hands over (the command line's, or the saved window's) is kept.
    bool m_windowed = true;
};
