/*
 * Builds the widget view on top of QtViewBase and hands out its one status window, made on first
 * request.
 */
#include "session_base/view/impls/qt/View_Qt.h"

#include <QCoreApplication>

#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/qt/StatusInteraction_Qt.h"

View_Qt::View_Qt(const QString& application_name, int& argc, char** argv, std::string locale,
                 const PreSessionViewMakerQt& presession)
    : QtViewBase(application_name, argc, argv)
{
    // The maker runs once the base is built, since it is given this view; an empty maker yields a
    // default entry.
    finishConstruction(presession ? presession(*this) : PreSessionViewEntry(), locale);
}

View_Qt::~View_Qt()
{
    client_log(HALV_EVENT_CAT_BROKER, kLogInfo, HALV_OK, "View_Qt destructor");
    releaseWidgets();
}

std::string View_Qt::ui_type() const
{
    return "qt";
}

QString View_Qt::get_instance_type()
{
    return QCoreApplication::translate("View_Qt", "qt ui");
}

StatusInteraction* View_Qt::get_status_interaction() const
{
    // Later calls return the same window; the view keeps ownership, so callers must not delete the
    // pointer.
    if (!m_status_interaction)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_OK, "Reset status interaction");
        m_status_interaction = std::make_shared<StatusInteraction_Qt>(QString::fromStdString(applicationName()));
    }
    return m_status_interaction.get();
}
