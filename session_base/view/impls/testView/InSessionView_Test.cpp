/*
 * Supplies a session with the view's shared status interaction and with a fresh error page for
 * each request.
 */
#include "session_base/view/impls/testView/InSessionView_Test.h"

#include "session_base/view/impls/testView/ErrorInteraction_Test.h"
#include "session_base/view/View.h"

#include <iostream>

InSessionView_Test::InSessionView_Test(View* view) : InSessionView_Test(view, std::cout, std::cin) {}

InSessionView_Test::InSessionView_Test(View* view, std::ostream& output, std::istream& input)
    : m_view(view), m_output(output), m_input(input)
{
}

StatusInteraction* InSessionView_Test::get_status_interaction()
{
    // m_view is used without a null check, so the view must exist and outlive this object.
    return m_view->get_status_interaction();
}

ErrorInteraction* InSessionView_Test::get_error_interaction(const std::string& message)
{
    return new ErrorInteraction_Test(message);
}
