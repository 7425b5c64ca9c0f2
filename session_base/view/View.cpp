/*
 * Holds the application name and the defaults for what a concrete view need not override.
 */
#include "session_base/view/View.h"

#include "session_base/view/InSessionView.h"
#include "session_base/view/StatusInteraction.h"

View::View(const std::string& application_name) : m_application_name(application_name) {}

View::~View() = default;

void View::showPreSessionView(bool) const {}

void View::release_insession_view_instance(InSessionView** view) const
{
    if (view == nullptr)
        return;
    // Deletes through the virtual destructor; nulling the caller's pointer makes a second release
    // harmless.
    delete *view;
    *view = nullptr;
}

SessionEvents* View::sessionEvents()
{
    return nullptr;
}

bool View::isApplicationClosing()
{
    return false;
}

std::string View::applicationName() const
{
    return m_application_name;
}
