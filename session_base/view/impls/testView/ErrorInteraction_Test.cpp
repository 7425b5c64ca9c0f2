/*
 * Turns a message and its kind into one text, publishes it as an error page of the test view and
 * echoes it on stdout. The text is composed when the page is shown, so a setter called later does
 * not alter a page already published.
 */
#include "session_base/view/impls/testView/ErrorInteraction_Test.h"

#include <cstdio>

namespace
{
const char* prefix_for(int kind)
{
    switch (kind)
    {
    case ErrorInteraction::ERROR_TYPE_INFO:
        return "Info:";
    case ErrorInteraction::ERROR_TYPE_WARNING:
        return "Alert:";
    case ErrorInteraction::ERROR_TYPE_ERROR:
        return "Error:";
    default:
        return "";
    }
}
}  // namespace

ErrorInteraction_Test::ErrorInteraction_Test(const std::string& message) : m_message(message) {}

void ErrorInteraction_Test::show_interaction()
{
    // The text is copied under m_lock, which is free again before the page is published.
    const std::string text = reported_text();
    ResponsePtr page = new_page(TestViewCmd::Response::ERROR_MSG);
    page->add_return_args(text);
    publish(page);
    std::printf("%s: ERR_MSG %s\n", "show_interaction", text.c_str());
    std::fflush(stdout);
}

std::string ErrorInteraction_Test::reported_text()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // No space is put in between: "Error:" and "failed" give "Error:failed".
    return prefix_for(m_kind) + m_message;
}

void ErrorInteraction_Test::setMsg(const std::string& message, int kind)
{
    // Message and kind change under one lock, so reported_text() cannot pair a new message with an
    // old kind.
    std::lock_guard<std::mutex> guard(m_lock);
    m_message = message;
    m_kind = kind;
}

void ErrorInteraction_Test::setOptions(unsigned options)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the two lowest bits choose the kind: 6 & 3 is 2, a warning, while 0 and 3 both end as
    // an error.
    switch (options & 3u)
    {
    case 2:
        m_kind = ERROR_TYPE_WARNING;
        break;
    case 1:
        m_kind = ERROR_TYPE_INFO;
        break;
    default:
        m_kind = ERROR_TYPE_ERROR;
        break;
    }
}

void ErrorInteraction_Test::setErrorMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_ERROR);
}

void ErrorInteraction_Test::setInfoMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_INFO);
}

void ErrorInteraction_Test::setWarningMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_WARNING);
}
