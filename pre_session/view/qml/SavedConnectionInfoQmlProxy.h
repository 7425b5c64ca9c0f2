#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

#include "session_base/settings/SavedConnectionInfo.h"

// One saved connection as the QML pages read it.
class SavedConnectionInfoQmlProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ connectionName CONSTANT)
    Q_PROPERTY(QString niceName READ connectionName CONSTANT)
    Q_PROPERTY(QString serverUrl READ serverUrl CONSTANT)
    Q_PROPERTY(QString userName READ userName CONSTANT)
    Q_PROPERTY(QString domain READ domain CONSTANT)
    Q_PROPERTY(QString desktopId READ desktopId CONSTANT)
    Q_PROPERTY(QString desktopName READ desktopName CONSTANT)
    Q_PROPERTY(bool isDirectConnection READ isDirectConnection CONSTANT)

public:
    explicit SavedConnectionInfoQmlProxy(const SavedConnectionInfo& info) : m_info(info) {}

    QString connectionName() const { return QString::fromStdString(m_info.connection_name); }
    QString serverUrl() const { return QString::fromStdString(m_info.server_url); }
    QString userName() const { return QString::fromStdString(m_info.user_name); }
    QString domain() const { return QString::fromStdString(m_info.domain); }
    QString desktopId() const { return QString::fromStdString(m_info.desktop_id); }
    // The part after the first "cn=" (any case) up to the next comma; null
    // without the marker.
    QString desktopName() const;
    bool isDirectConnection() const { return m_info.connection_type == SavedConnectionInfo::TYPE_DIRECT_HOST; }

    // Replaces the proxies in list by new ones for connections (null: none).
    static void replaceList(QList<QObject*>& list, const std::vector<SavedConnectionInfo>* connections);

private:
    SavedConnectionInfo m_info;
};
