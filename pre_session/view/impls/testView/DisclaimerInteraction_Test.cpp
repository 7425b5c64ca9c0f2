/*
 * Publishes the broker's text as an argument of a DISCLAIMER_MSG page. The text comes from the
 * constructor or set_text; set_disclaimer leaves it unchanged.
 */
#include "pre_session/view/impls/testView/DisclaimerInteraction_Test.h"

DisclaimerInteraction_Test::DisclaimerInteraction_Test(const std::string& text) : m_text(text) {}

void DisclaimerInteraction_Test::show_interaction()
{
    ResponsePtr page = new_page(TestViewCmd::Response::DISCLAIMER_MSG);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        page->add_return_args(m_text);
    }
    publish(page);
}

void DisclaimerInteraction_Test::set_text(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_text = text;
}

void DisclaimerInteraction_Test::set_disclaimer(const std::string&) {}

bool DisclaimerInteraction_Test::get_accepted() const
{
    // Acceptance is not tracked: this holds even before the page was shown.
    return true;
}
