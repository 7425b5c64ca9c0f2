/*
 * Runs the address page: holds the fields the page edits, offers the last used address and
 * remembers the one the user goes on with. Each field setter in here stores and signals only a
 * real change. show_interaction first fills in the address and publishes the list, then loads the
 * page and connects its signals to the slots that finish it. The recent addresses live in the
 * SettingsManager, which is reached through the controller and may be absent.
 */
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
    // The list holds plain pointers, so the proxies have to be deleted here.
    qDeleteAll(m_connections);
}

void BrokerUrlInteraction_Qml::setSavedConnections(const std::vector<SavedConnectionInfo>* connections)
{
    // Taken before the list changes, so that the signal goes out only when the limit of 100 is
    // crossed: going from 99 to 100 entries signals, 100 to 101 does not.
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
    // The page both reads and writes this property; stopping at an equal value keeps a write-back
    // from signalling again.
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

void BrokerUrlInteraction_Qml::setUseSmartcard(bool use)
{
    if (use == m_use_smartcard)
        return;
    m_use_smartcard = use;
    emit onUseSmartcardChanged();
}

void BrokerUrlInteraction_Qml::enableBackButton(bool enable)
{
    if (enable == m_back_enabled)
        return;
    m_back_enabled = enable;
    emit onIsBackEnabled();
}

std::shared_ptr<SettingsManager> BrokerUrlInteraction_Qml::settings() const
{
    // Null without a controller or once the settings manager is gone, so each caller checks the
    // result.
    return controller() ? controller()->settingsManager().lock() : nullptr;
}

bool BrokerUrlInteraction_Qml::restrictedToDirectConnect() const
{
    std::shared_ptr<SettingsManager> store = settings();
    return store && store->restrict_to_direct_connect();
}

void BrokerUrlInteraction_Qml::load_recent_servers()
{
    // An address the sign-in already holds, or an edited connection's, wins.
    const std::shared_ptr<SettingsManager> store = settings();
    if (m_editing || !m_url.isEmpty() || !store)
        return;
    const std::vector<std::string> recent = store->mru_server_list();
    // The front entry is the latest one, since save_recent_servers puts the used address first.
    if (!recent.empty())
        setBrokerUrlText(QString::fromStdString(recent.front()));
}

void BrokerUrlInteraction_Qml::save_recent_servers()
{
    const std::string used = getBrokerUrl();
    const std::shared_ptr<SettingsManager> store = settings();
    if (used.empty() || !store)
        return;
    // Moves the used address to the front without a duplicate: using b when a, b, c are stored
    // gives b, a, c.
    std::vector<std::string> servers{used};
    for (const std::string& server : store->mru_server_list())
        if (server != used)
            servers.push_back(server);
    store->set_mru_server_list(servers);
}

void BrokerUrlInteraction_Qml::show_interaction()
{
    load_recent_servers();
    publish(QStringLiteral("connectionsList"), QVariant::fromValue(m_connections));
    if (!loadPage())
        return;
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
    connectPage(SIGNAL(next()), SLOT(onNext()));
    connectPage(SIGNAL(save()), SLOT(onSave()));
}
