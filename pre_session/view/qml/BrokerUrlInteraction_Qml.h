/*
 * Declares the object behind the address page, which serves two sides: the sign-in through the
 * BrokerUrlInteraction overrides, with std::string, and the QML page through properties, with
 * QString. Both work on the same fields, so what the user types is what the getters return. The
 * slots end the page with a result, and only going on to the next step stores the address among
 * the recent ones.
 */
#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/qml/QmlPage.h"

class SettingsManager;

// The address page: broker or host address, the name the connection is saved
// under, and whether the address is a host reached directly.
class BrokerUrlInteraction_Qml : public QmlPage, public BrokerUrlInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString brokerUrl READ brokerUrl WRITE setBrokerUrlText NOTIFY onBrokerUrlChanged)
    Q_PROPERTY(int origIndex READ origIndex CONSTANT)
    Q_PROPERTY(QString connectionName READ connectionName WRITE setConnectionNameText NOTIFY onConnectionNameChanged)
    Q_PROPERTY(bool isDirectConnection READ directConnection WRITE setDirectConnection NOTIFY
                   onIsDirectConnectionChanged)
    Q_PROPERTY(bool useSmartcard READ smartcardChosen WRITE setUseSmartcard NOTIFY onUseSmartcardChanged)
    Q_PROPERTY(bool isBackEnabled READ isBackEnabled NOTIFY onIsBackEnabled)
    Q_PROPERTY(bool isEditing READ isEditing CONSTANT)
    Q_PROPERTY(bool restrictedToDirectConnect READ restrictedToDirectConnect NOTIFY onRestrictedToDirectConnect)
    Q_PROPERTY(bool hasMaxSavedConnections READ hasMaxSavedConnections NOTIFY onMaxSavedConnections)

public:
    explicit BrokerUrlInteraction_Qml(PreSessionController* controller);
    ~BrokerUrlInteraction_Qml() override;

    void setBrokerUrl(const std::string& url) override { setBrokerUrlText(QString::fromStdString(url)); }
    // The page sees origIndex as CONSTANT, so its bindings do not follow a later change; set it
    // before the page is shown.
    void setOrigIndex(int index) override { m_orig_index = index; }
    void setSavedConnections(const std::vector<SavedConnectionInfo>* connections) override;
    void setConnectionName(const std::string& name) override
    {
        setConnectionNameText(QString::fromStdString(name));
    }
    void setDirectConnection(bool direct) override;
    void enableBackButton(bool enable) override;
    // simplified() trims the ends and turns each inner run of whitespace into one space, so "  a
    // b " gives "a b". The brokerUrl property keeps the text exactly as typed.
    std::string getBrokerUrl() override { return m_url.simplified().toStdString(); }
    std::string getConnectionName() override { return m_name.simplified().toStdString(); }
    bool isDirectConnection() override { return m_direct; }
    void setUseSmartcard(bool use) override;
    bool useSmartcard() override { return m_use_smartcard; }
    bool smartcardChosen() const { return m_use_smartcard; }
    bool isEditing() const override { return m_editing; }
    // Also CONSTANT for the page, so set it before showing. While it is true, load_recent_servers
    // does not fill in an address.
    void setEditing(bool editing) override { m_editing = editing; }
    // The page offers the address last used on it, as the widget dialog
    // does, and remembers the one the user goes on with.
    void load_recent_servers() override;
    void save_recent_servers() override;
    void display() override {}

    void show_interaction() override;
    void hide_interaction() override {}
    HALV_QML_PAGE_ANSWERS

    QString brokerUrl() const { return m_url; }
    void setBrokerUrlText(const QString& url);
    int origIndex() const { return m_orig_index; }
    QString connectionName() const { return m_name; }
    void setConnectionNameText(const QString& name);
    bool directConnection() const { return m_direct; }
    bool isBackEnabled() const { return m_back_enabled; }
    bool restrictedToDirectConnect() const;
    // Counts the proxies in the current list; setSavedConnections signals when the answer changes.
    bool hasMaxSavedConnections() const { return m_connections.size() >= 100; }

public slots:
    void onPrevious() { finishPage(RESULT_BACK); }
    void onNext()
    {
        // Stored before the page is marked finished, so the recent list is up to date when the
        // sign-in goes on.
        save_recent_servers();
        finishPage(RESULT_NEXT);
    }
    // Ends the page without touching the recent addresses.
    void onSave() { finishPage(RESULT_SAVE); }
    void onQuit() { finishPage(RESULT_QUIT); }

signals:
    void onBrokerUrlChanged();
    void onConnectionNameChanged();
    void onIsDirectConnectionChanged();
    void onUseSmartcardChanged();
    void onIsBackEnabled();
    void onRestrictedToDirectConnect();
    void onMaxSavedConnections();

private:
    // Returns a shared pointer, so the settings stay alive while the caller uses them.
    std::shared_ptr<SettingsManager> settings() const;

    QString m_url;
    QString m_name;
    bool m_direct = false;
    bool m_use_smartcard = false;
    bool m_back_enabled = false;
    bool m_editing = false;
    // None until the caller names the edited entry: an edited connection
    // that vanished from the store must not borrow the first entry's name.
    int m_orig_index = -1;
    // Owned by this object: replacing the list deletes the old proxies, and the destructor deletes
    // the last ones.
    QList<QObject*> m_connections;
};
