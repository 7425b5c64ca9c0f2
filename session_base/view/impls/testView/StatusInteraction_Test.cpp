/*
 * Publishes the stored progress text as a STATUS_MSG page; the lock lets one thread set the text
 * while another copies it.
 */
#include "session_base/view/impls/testView/StatusInteraction_Test.h"

void StatusInteraction_Test::show_interaction()
{
    ResponsePtr page = new_page(TestViewCmd::Response::STATUS_MSG);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        page->add_return_args(m_text);
    }
    publish(page);
}

void StatusInteraction_Test::set_my_status_text(const std::string& text, const std::string&)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_text = text;
}
