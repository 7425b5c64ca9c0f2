/*
 * Serves a session from the view it was built with, which it does not own and which must outlive
 * it.
 */
#include "session_base/view/impls/qt/InSessionView_Qt.h"

#include "session_base/view/View.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"

InSessionView_Qt::InSessionView_Qt(View* view) : m_view(view) {}

StatusInteraction* InSessionView_Qt::get_status_interaction()
{
    return m_view->get_status_interaction();
}

// Each call makes a new, still hidden dialog without a parent widget; no pointer is kept here.
ErrorInteraction* InSessionView_Qt::get_error_interaction(const std::string& text)
{
    return new ErrorInteraction_Qt(QString::fromStdString(m_view->applicationName()), text);
}
