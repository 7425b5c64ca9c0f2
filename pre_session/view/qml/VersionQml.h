#pragma once

#include <QObject>
#include <QString>

// The release identity the About panel shows, the same the about boxes show.
class VersionQml : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString productVersion READ productVersion NOTIFY versionChanged)
    Q_PROPERTY(QString fullVersion READ fullVersion NOTIFY versionChanged)
    Q_PROPERTY(QString timeStamp READ timeStamp NOTIFY versionChanged)

public:
    QString productVersion() const;
    QString fullVersion() const;
    QString timeStamp() const;

signals:
    void versionChanged();
};
