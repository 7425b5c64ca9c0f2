/*
 * Sends the desktop names to the harness and turns the name it picks into an index in the stored
 * list. The list, a preselected id and the window mode are handed in from outside, and the chosen
 * id is read back with desktop_id(). Each public method takes m_lock for the fields it touches.
 */
#include "pre_session/view/impls/testView/VmListInteraction_Test.h"

void VmListInteraction_Test::show_interaction()
{
    ResponsePtr page = new_page(TestViewCmd::Response::SELECT_DESKTOP);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& desktop : m_desktops)
            page->add_return_args(desktop.name);
    }
    // Only the reading of m_desktops needs m_lock, which is released before the page goes out.
    publish(page);
}

int VmListInteraction_Test::find_by_name(const std::string& name) const
{
    for (size_t i = 0; i < m_desktops.size(); ++i)
        if (m_desktops[i].name == name)
            return static_cast<int>(i);
    return -1;
}

bool VmListInteraction_Test::set_desktop(const std::string& name)
{
    bool found;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_selected = find_by_name(name);
        // The cell keeps the requested name even when no desktop matched and m_selected is -1.
        m_selected_cell = name;
        found = m_selected >= 0;
    }
    // The selection is stored before the answer, so desktop_id() already gives the new choice once
    // the page counts as finished.
    answer(RESULT_NEXT);
    return found;
}

bool VmListInteraction_Test::reset_desktop(const std::string& name)
{
    bool found;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Unlike set_desktop, this leaves m_selected_cell as it was.
        m_selected = find_by_name(name);
        found = m_selected >= 0;
    }
    answer(RESULT_NEW_CONNECTION);
    return found;
}

void VmListInteraction_Test::set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_desktops = desktops;
    // An old index could point at another desktop in the new list, so a preselection by
    // set_desktop_id has to come after this call.
    m_selected = -1;
}

void VmListInteraction_Test::set_desktop_id(const std::string& id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // An id that is not in the list leaves nothing selected.
    m_selected = -1;
    for (size_t i = 0; i < m_desktops.size(); ++i)
    {
        if (m_desktops[i].id == id)
        {
            m_selected = static_cast<int>(i);
            break;
        }
    }
}

std::string VmListInteraction_Test::desktop_id()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_selected < 0 || size_t(m_selected) >= m_desktops.size())
        return std::string();
    return m_desktops[size_t(m_selected)].id;
}

void VmListInteraction_Test::setViewWindowed(bool windowed)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_windowed = windowed;
}

bool VmListInteraction_Test::getViewWindowed()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_windowed;
}

void VmListInteraction_Test::setSelectedCell(const std::string& cell)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_selected_cell = cell;
}

std::string VmListInteraction_Test::getSelectedCell()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_selected_cell;
}
