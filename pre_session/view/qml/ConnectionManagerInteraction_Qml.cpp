/*
 * Shows the saved connections and turns the user's choice into a page result. The connections
 * become proxy objects that the page reads as a list. Connect, new and edit finish the page, while
 * delete removes the entry and publishes the list again with the page still open. New and edit
 * share one result, so the editing flag tells them apart.
 */
#include "pre_session/view/qml/ConnectionManagerInteraction_Qml.h"

#include <algorithm>

#include "pre_session/view/qml/SavedConnectionInfoQmlProxy.h"
#include "session_base/settings/SettingsManager.h"

namespace
{
const char* const kConnectionInfo = "Vorix Client Connection Info";
}

ConnectionManagerInteraction_Qml::ConnectionManagerInteraction_Qml(std::weak_ptr<SettingsManager> settings)
    : QmlPage(QStringLiteral("connectionManagerInteraction"),
              QUrl(QStringLiteral("qrc:/qml/ConnectionManagerInteraction.qml"))),
      ConnectionManagerInteraction(std::move(settings))
{
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
}

ConnectionManagerInteraction_Qml::~ConnectionManagerInteraction_Qml()
{
    qDeleteAll(m_connections);
}

void ConnectionManagerInteraction_Qml::publishList(const std::vector<SavedConnectionInfo>* connections)
{
    QList<QObject*> old = m_connections;
    m_connections.clear();
    SavedConnectionInfoQmlProxy::replaceList(m_connections, connections);
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
    // Deleted only once the page reads the new list.
    qDeleteAll(old);
}

void ConnectionManagerInteraction_Qml::setSavedConnections(const std::vector<SavedConnectionInfo>* connections)
{
    publishList(connections);
}

void ConnectionManagerInteraction_Qml::show_interaction()
{
    // Published before the page loads, so its bindings find the list from the start.
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
    if (!loadPage())
        return;
    connectPage(SIGNAL(newConnection()), SLOT(onNewConnection()));
    connectPage(SIGNAL(connect(QString)), SLOT(onConnect(QString)));
    connectPage(SIGNAL(deleteConnection(QString)), SLOT(onDeleteConnection(QString)));
    connectPage(SIGNAL(editConnection(QString)), SLOT(onEditConnection(QString)));
}

void ConnectionManagerInteraction_Qml::onConnect(const QString& connection_name)
{
    // The name is stored before the finished flag is set, so selectedSavedConnectionName() is
    // right once the page counts as finished.
    setPageResult(RESULT_NEXT);
    m_name = connection_name;
    setPageFinished(true);
    emit connectionChanged();
}

void ConnectionManagerInteraction_Qml::onNewConnection()
{
    // Clears a flag left by an earlier edit, which would make this look like another edit.
    setEditing(false);
    finishPage(RESULT_NEW_CONNECTION);
}

void ConnectionManagerInteraction_Qml::onEditConnection(const QString& connection_name)
{
    setEditing(true);
    m_name = connection_name;
    // Name and flag are in place before finishPage, so they can be read as soon as the page has
    // ended.
    setEditConnection(connection_name.toStdString());
    finishPage(RESULT_NEW_CONNECTION);
}

void ConnectionManagerInteraction_Qml::onDeleteConnection(const QString& connection_name)
{
    std::shared_ptr<SettingsManager> store = settings().lock();
    // With the settings gone nothing can be removed, and the shown list stays as it is.
    if (!store)
        return;
    std::vector<SavedConnectionInfo> saved;
    // If the removal reports failure, the list is read afresh, so the page shows what the store
    // holds.
    if (!store->remove_saved_connection(connection_name.toStdString(), saved))
        saved = store->get_saved_connection_info(kConnectionInfo);
    publishList(&saved);
}
