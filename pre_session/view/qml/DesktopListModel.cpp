/*
 * Holds the broker's desktops as rows and serves them to the desktop page, through the model roles
 * or by row number with get(). setDesktops rebuilds all rows inside a model reset, and both
 * readers answer an index outside the list with an empty value.
 */
#include "pre_session/view/qml/DesktopListModel.h"

#include "session_base/view/peer_text.h"

DesktopListModel::DesktopListModel(QObject* parent) : QAbstractListModel(parent) {}

void DesktopListModel::setDesktops(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops)
{
    const int before = count();
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(desktops.size());
    // Only the name goes through shown_peer_name; the id is kept as received. Since the rows hold
    // the shown name, find() has to be given that form too.
    for (const ConnectionBrokerClient::DesktopInfo& desktop : desktops)
        m_rows.push_back(
            Row{shown_peer_name(QString::fromStdString(desktop.name)), QString::fromStdString(desktop.id), desktop.reset_allowed});
    // A page that reads rows by place learns the new count first, so that it
    // never asks for a place the new list lacks.
    if (count() != before)
        emit countChanged();
    endResetModel();
}

int DesktopListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : count();
}

QVariant DesktopListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return QVariant();
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role)
    {
    case NameRole:
        return row.name;
    case IdRole:
        return row.id;
    case ResetAllowedRole:
        return row.reset_allowed;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> DesktopListModel::roleNames() const
{
    // QML delegates read the roles by these names; get() uses the same keys, so change both
    // together.
    return {{NameRole, "name"}, {IdRole, "id"}, {ResetAllowedRole, "resetAllowed"}};
}

QVariantMap DesktopListModel::get(int row) const
{
    if (row < 0 || row >= count())
        return QVariantMap();
    const Row& found = m_rows[static_cast<size_t>(row)];
    return {{QStringLiteral("name"), found.name},
            {QStringLiteral("id"), found.id},
            {QStringLiteral("resetAllowed"), found.reset_allowed}};
}

int DesktopListModel::find(const QString& name) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].name == name)
            return static_cast<int>(i);
    return -1;
}
