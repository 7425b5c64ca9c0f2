#pragma once

#include <memory>
#include <string>

#include <QPointer>

#include "pre_session/view/PreSessionView.h"
#include "pre_session/view/qml/VersionQml.h"
#include "session_base/view/PreSessionViewHook.h"

class BasicInteractionImpl_Qt;
class BrokerUrlInteraction_Qml;
class CatastrophicErrorInteraction;
class CertFailInteraction_Qt;
class ConnectionManagerInteraction_Qml;
class DisclaimerInteraction_Qml;
class DomainLoginInteraction_Qml;
class EnterPinInteraction_Qt;
class EnterTokenInteraction_Qt;
class ErrorInteraction_Qml;
class LaunchInteraction_Qml;
class PasswordChangeInteraction_Qml;
class QQuickItem;
class QQuickWidget;
class RSAPasscodeInteraction_Qt;
class SmartcardCertSelectInteraction_Qml;
class SmartcardPinInteraction_Qml;
class View_Qml;
class VmListInteraction_Qml;
class WaitForNextTokenInteraction_Qt;

// The sign-in view of the QML interface. Its pages share the one engine of
// the view's page host, whose shell document holds a page layer and, above
// it, the severe-error and disclaimer popups. Pages are made anew at every
// request; the error, the severe error and the disclaimer belong to the view
// and so outlive every page. The SecurID and server-certificate dialogs are
// the widget dialogs, made anew per request and kept in front of the window.
class PreSessionView_Qml : public PreSessionView
{
public:
    explicit PreSessionView_Qml(View_Qml* view);
    ~PreSessionView_Qml() override;

    // A new sign-in view for the QML view, with the quit hook the view calls
    // when its window closes (a no-op once the sign-in view is gone).
    static PreSessionViewEntry makeEntry(View_Qml& view);

    void update() override;
    void show(Interaction* interaction) override;
    void dismiss(Interaction* interaction) override;
    StatusInteraction* get_status_interaction() override;
    ErrorInteraction* get_error_interaction(const std::string& text, ErrorInteraction::ErrorType type) override;
    Interaction* get_launchInteraction() override;
    ConnectionManagerInteraction* get_connection_manager_interaction(std::weak_ptr<SettingsManager> settings) override;
    BrokerUrlInteraction* get_broker_url_interaction(PreSessionController* controller) override;
    RsaPasscodeInteraction* get_rsa_passcode_interaction() override;
    SmartcardCertSelectInteraction* get_smartcard_cert_select_interaction(std::shared_ptr<SCard> card) override;
    SmartcardPinInteraction* get_smartcard_pin_interaction(std::weak_ptr<SettingsManager> settings) override;
    WaitForNextTokenInteraction* get_wait_for_next_token_interaction(std::weak_ptr<SettingsManager> settings) override;
    DomainLoginInteraction* get_domain_login_interaction(std::weak_ptr<SettingsManager> settings) override;
    CertFailInteraction* get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                   const Security::X509CertInfo& cert,
                                                   const std::string& host) override;
    VmListInteraction* get_vm_list_interaction() override;
    DisclaimerInteraction* get_disclaimer_interaction(const std::string& text) override;
    EnterPinInteraction* get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings) override;
    EnterTokenInteraction* get_enter_token_interaction() override;
    PasswordChangeInteraction* get_password_change_interaction() override;
    bool isViewClosingApplication() const override;

    // The main window was closed: every interaction answers RESULT_QUIT, and
    // open dialogs close.
    void setQuit();

    Interaction* current() const { return m_current; }
    // The host with its shell loaded; the shell's page layer.
    QQuickWidget* pageHost();
    QQuickItem* pageLayer();

private:
    void carryError(Interaction* page);
    bool cardWaitsBehindTheWarning() const;
    void showStatusPage();
    void loadShell();
    template <class Dialog>
    Dialog* inFront(Dialog* dialog);
    template <class Held, class... Args>
    Held* renew(std::shared_ptr<Held>& held, Args&&... args);

    std::shared_ptr<LaunchInteraction_Qml> m_launch;
    std::shared_ptr<DomainLoginInteraction_Qml> m_domain_login;
    std::shared_ptr<ConnectionManagerInteraction_Qml> m_connection_manager;
    std::shared_ptr<BrokerUrlInteraction_Qml> m_broker_url;
    std::shared_ptr<ErrorInteraction_Qml> m_error;
    std::shared_ptr<CatastrophicErrorInteraction> m_severe_error;
    std::shared_ptr<RSAPasscodeInteraction_Qt> m_rsa_passcode;
    std::shared_ptr<WaitForNextTokenInteraction_Qt> m_wait_for_next_token;
    std::shared_ptr<CertFailInteraction_Qt> m_cert_fail;
    std::shared_ptr<VmListInteraction_Qml> m_vm_list;
    std::shared_ptr<DisclaimerInteraction_Qml> m_disclaimer;
    std::shared_ptr<EnterPinInteraction_Qt> m_enter_pin;
    std::shared_ptr<EnterTokenInteraction_Qt> m_enter_token;
    std::shared_ptr<SmartcardPinInteraction_Qml> m_smartcard_pin;
    std::shared_ptr<SmartcardCertSelectInteraction_Qml> m_smartcard_cert_select;
    std::shared_ptr<PasswordChangeInteraction_Qml> m_password_change;
    Interaction* m_current = nullptr;
    // An ordinary error belongs to the page the user is on when it comes,
    // or to the next page shown when the page it answers is going: it is
    // shown on that one page and never again on a later one.
    Interaction* m_last_page = nullptr;
    bool m_error_awaits_page = false;
    // A card page was asked for since the last address page: the sign-in
    // uses the card.
    bool m_card_sign_in = false;
    View_Qml* m_view;
    VersionQml m_version;
    QPointer<QQuickItem> m_page_layer;
    bool m_shell_loaded = false;
};
