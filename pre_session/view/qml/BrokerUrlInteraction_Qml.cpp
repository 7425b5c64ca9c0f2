#include "pre_session/view/qml/BrokerUrlInteraction_Qml.h"

#include "pre_session/controller/PreSessionController.h"
#include "pre_session/view/qml/SavedConnectionInfoQmlProxy.h"
#include "session_base/settings/SettingsManager.h"

BrokerUrlInteraction_Qml::BrokerUrlInteraction_Qml(PreSessionController* controller)
    : QmlPage(QStringLiteral("brokerUrlInteraction"), QUrl(QStringLiteral("qrc:/qml/BrokerUrlInteraction.qml"))),
      BrokerUrlInteraction(controller)
{
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
}

BrokerUrlInteraction_Qml::~BrokerUrlInteraction_Qml()
{
    qDeleteAll(m_connections);
}

void BrokerUrlInteraction_Qml::setSavedConnections(const std::vector<SavedConnectionInfo>* connections)
{
    const bool was_full = hasMaxSavedConnections();
    QList<QObject*> old = m_connections;
    m_connections.clear();
    SavedConnectionInfoQmlProxy::replaceList(m_connections, connections);
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
    // The page stops reading the old proxies once the new list is published.
    qDeleteAll(old);
    if (was_full != hasMaxSavedConnections())
        emit onMaxSavedConnections();
}

void BrokerUrlInteraction_Qml::setBrokerUrlText(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit onBrokerUrlChanged();
}

void BrokerUrlInteraction_Qml::setConnectionNameText(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit onConnectionNameChanged();
}

void BrokerUrlInteraction_Qml::setDirectConnection(bool direct)
{
    if (direct == m_direct)
        return;
    m_direct = direct;
    emit onIsDirectConnectionChanged();
}

void BrokerUrlInteraction_Qml::enableBackButton(bool enable)
{
    if (enable == m_back_enabled)
        return;
    m_back_enabled = enable;
    emit onIsBackEnabled();
}

bool BrokerUrlInteraction_Qml::restrictedToDirectConnect() const
{
    if (!controller())
        return false;
    std::shared_ptr<SettingsManager> settings = controller()->settingsManager().lock();
    return settings && settings->restrict_to_direct_connect();
}

void BrokerUrlInteraction_Qml::show_interaction()
{
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
    if (!loadPage())
        return;
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
    connectPage(SIGNAL(next()), SLOT(onNext()));
    connectPage(SIGNAL(save()), SLOT(onSave()));
}
