/*
 * Lets the user pick a desktop to connect to or reset, and turns the page's signals into a stored
 * answer. The desktop list reaches QML as one published object, which set_desktop_list() refills.
 * Slots that concern a desktop store its id before finishing the page, so whoever waits for the
 * end can read both.
 */
#include "pre_session/view/qml/VmListInteraction_Qml.h"

VmListInteraction_Qml::VmListInteraction_Qml()
    : QmlPage(QStringLiteral("vmListInteraction"), QUrl(QStringLiteral("qrc:/qml/VmListInteraction.qml")))
{
    // Published once, as later lists change this same object. The cast to QObject* gives the
    // variant a type that QML can use.
    publish(QStringLiteral("desktopList"), QVariant::fromValue<QObject*>(m_desktops));
}

VmListInteraction_Qml::~VmListInteraction_Qml() = default;

void VmListInteraction_Qml::set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops)
{
    m_desktops->setDesktops(desktops);
}

void VmListInteraction_Qml::set_unlisted_desktops(size_t unlisted)
{
    // The argument counts only the desktops beyond the limit, so the total is the sum: with a
    // limit of 50, 7 unlisted would read "first 50 of 57". Zero clears the note.
    const QString note = unlisted > 0 ? tr("Only the first %1 of %2 desktops are shown.")
                                            .arg(kMaxListedDesktops)
                                            .arg(kMaxListedDesktops + unlisted)
                                      : QString();
    if (note == m_unlisted_note)
        return;
    m_unlisted_note = note;
    emit unlistedNoteChanged();
}

void VmListInteraction_Qml::show_interaction()
{
    if (!loadPage())
        return;
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
    // These signals are declared in the QML document, so they are matched by text at run time and
    // the argument types must agree exactly.
    connectPage(SIGNAL(connectToDesktop(QString)), SLOT(onConnectToDesktop(QString)));
    connectPage(SIGNAL(save()), SLOT(onSave()));
    connectPage(SIGNAL(resetDesktop(QString)), SLOT(onResetDesktop(QString)));
    connectPage(SIGNAL(desktopClicked(QString)), SLOT(onDesktopClicked(QString)));
}

void VmListInteraction_Qml::setDesktopId(const QString& id)
{
    // Signals even when the id is unchanged, unlike the setters below.
    m_desktop_id = id;
    emit desktopIdChanged();
}

void VmListInteraction_Qml::setViewWindowed(bool windowed)
{
    if (windowed == m_windowed)
        return;
    m_windowed = windowed;
    emit viewWindowedChanged();
}

void VmListInteraction_Qml::setSelectedCellText(const QString& name)
{
    if (name == m_selected)
        return;
    m_selected = name;
    emit selectedCellChanged();
}

void VmListInteraction_Qml::onConnectToDesktop(const QString& desktop_id)
{
    setDesktopId(desktop_id);
    finishPage(RESULT_NEXT);
}

void VmListInteraction_Qml::onSave()
{
    finishPage(RESULT_SAVE);
}

void VmListInteraction_Qml::onResetDesktop(const QString& desktop_id)
{
    setDesktopId(desktop_id);
    // A reset is answered as RESULT_NEW_CONNECTION, so the reader of this page's result has to
    // take that value as a reset of the stored desktop id.
    finishPage(RESULT_NEW_CONNECTION);
}
