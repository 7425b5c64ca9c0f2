/*
 * Declares the object behind the saved connections page. The caller hands over the list and, once
 * the page has finished, reads the chosen name and the editing state. The page's signals reach the
 * slots, which record the choice before they finish the page.
 */
#pragma once

#include <QList>
#include <QString>

#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/qml/QmlPage.h"

// The saved connections as a grid of cells: reconnect, edit, delete, or a new
// connection.
class ConnectionManagerInteraction_Qml : public QmlPage, public ConnectionManagerInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString connectionName READ connectionName NOTIFY connectionChanged)

public:
    explicit ConnectionManagerInteraction_Qml(std::weak_ptr<SettingsManager> settings);
    ~ConnectionManagerInteraction_Qml() override;

    void setSavedConnections(const std::vector<SavedConnectionInfo>* connections) override;
    // Set by connect and edit but not by new, so after a new connection it still holds the earlier
    // name.
    std::string selectedSavedConnectionName() override { return m_name.toStdString(); }
    void display() override {}
    void setEditing(bool editing) override { m_editing = editing; }
    bool getEditing() override { return m_editing; }
    void setEditConnection(std::string name) override { m_edit_connection = std::move(name); }
    std::string getEditConnection() override { return m_edit_connection; }

    void show_interaction() override;
    void hide_interaction() override {}
    HALV_QML_PAGE_ANSWERS

    QString connectionName() const { return m_name; }

public slots:
    void onNewConnection();
    void onQuit() { finishPage(RESULT_QUIT); }
    void onConnect(const QString& connection_name);
    // Leaves the page open, unlike the other slots.
    void onDeleteConnection(const QString& connection_name);
    void onEditConnection(const QString& connection_name);

signals:
    void connectionChanged();

private:
    void publishList(const std::vector<SavedConnectionInfo>* connections);

    bool m_editing = false;
    // Read it together with m_editing: onNewConnection clears the flag but not this name.
    std::string m_edit_connection;
    QString m_name;
    // Owned here: publishList deletes the proxies it replaces, the destructor the last ones.
    QList<QObject*> m_connections;
};
