#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariantMap>

#include <vector>

#include "broker_client_tools/ConnectionBrokerClient.h"

// The broker's desktops as the desktop page reads them: one row a desktop
// with its name, id and whether it may be reset. The page makes items only
// for the cells it shows, so a row is plain data, never an object of its own.
class DesktopListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        IdRole,
        ResetAllowedRole,
    };

    explicit DesktopListModel(QObject* parent = nullptr);

    // Replaces every row, in the order given.
    void setDesktops(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops);

    int count() const { return static_cast<int>(m_rows.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row as a script object (name, id, resetAllowed); empty outside
    // the list.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The first row with this name, or -1.
    Q_INVOKABLE int find(const QString& name) const;

signals:
    void countChanged();

private:
    struct Row
    {
        QString name;
        QString id;
        bool reset_allowed = false;
    };
    std::vector<Row> m_rows;
};
