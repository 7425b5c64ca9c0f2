/*
 * Holds a desktop's name, id and reset permission as properties that QML can bind to. The name and
 * id setters signal only a real change, while the reset permission has no setter and comes in
 * through the constructor alone.
 */
#pragma once

#include <QObject>
#include <QString>

// One broker desktop as the desktop page reads it (the broker's own record
// is the plain DesktopInfo).
class QmlDesktopInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString id READ identifier WRITE setIdentifier NOTIFY identifierChanged)
    Q_PROPERTY(bool resetAllowed READ resetAllowed NOTIFY resetAllowedChanged)

public:
    // Leaves the name and id null and the reset refused.
    explicit QmlDesktopInfo(QObject* parent = nullptr) : QObject(parent) {}
    QmlDesktopInfo(const QString& name, const QString& id, bool reset_allowed, QObject* parent)
        : QObject(parent), m_name(name), m_id(id), m_reset_allowed(reset_allowed)
    {
    }

    QString name() const { return m_name; }
    void setName(const QString& name)
    {
        // Stopping at an equal value keeps two properties bound to each other from signalling back
        // and forth.
        if (name == m_name)
            return;
        // Stored before the signal, so a binding that rereads the name during the emit gets the
        // new one.
        m_name = name;
        emit nameChanged();
    }
    QString identifier() const { return m_id; }
    void setIdentifier(const QString& id)
    {
        if (id == m_id)
            return;
        m_id = id;
        emit identifierChanged();
    }
    bool resetAllowed() const { return m_reset_allowed; }

signals:
    void nameChanged();
    void identifierChanged();
    void resetAllowedChanged();

private:
    QString m_name;
    QString m_id;
    bool m_reset_allowed = false;
};
