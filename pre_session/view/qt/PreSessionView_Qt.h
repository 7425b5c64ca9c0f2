#pragma once

#include <memory>
#include <string>

#include <QString>

#include "pre_session/view/PreSessionView.h"

class SmartcardCertSelectInteraction_Qt;
class SmartcardPinInteraction_Qt;
class BasicInteractionImpl_Qt;
class BrokerUrlInteraction_Qt;
class CertFailInteraction_Qt;
class ConnectionManagerInteraction_Qt;
class DisclaimerInteraction_Qt;
class DomainLoginInteraction_Qt;
class EnterPinInteraction_Qt;
class EnterTokenInteraction_Qt;
class ErrorInteraction_Qt;
class PasswordChangeInteraction_Qt;
class RSAPasscodeInteraction_Qt;
class VMListInteraction_Qt;
class View_Qt;
class WaitForNextTokenInteraction_Qt;

// The sign-in view of the widget interface: every interaction is a dialog of
// its own. Most dialogs are made on first request and kept, so that one shown
// again holds what the user typed; the certificate failure and the disclaimer
// come with their content and are made anew for each request.
//
// The view outlives every sign-in phase, each of which has its own controller
// and settings store. Every phase begins by asking for the launch page: the
// view then lets go of the dialogs that hold the previous phase's controller
// or store, so they are made again with the new ones, and empties the secrets
// of the dialogs it keeps.
class PreSessionView_Qt : public PreSessionView
{
public:
    explicit PreSessionView_Qt(View_Qt* view);
    ~PreSessionView_Qt() override;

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

    // True once the user has closed a sign-in dialog or the status window
    // through its frame.
    bool isViewClosingApplication() const override { return m_closing; }

private:
    QString title() const;
    // Closing the dialog through its frame ends the program.
    template <class Dialog>
    Dialog* quits_on_frame_close(const std::shared_ptr<Dialog>& dialog);
    void begin_phase();

    std::shared_ptr<ErrorInteraction_Qt> m_error;
    std::shared_ptr<ConnectionManagerInteraction_Qt> m_connection_manager;
    std::shared_ptr<BrokerUrlInteraction_Qt> m_broker_url;
    std::shared_ptr<RSAPasscodeInteraction_Qt> m_rsa_passcode;
    std::shared_ptr<SmartcardCertSelectInteraction_Qt> m_smartcard_cert_select;
    std::shared_ptr<SmartcardPinInteraction_Qt> m_smartcard_pin;
    std::shared_ptr<WaitForNextTokenInteraction_Qt> m_wait_for_next_token;
    std::shared_ptr<DomainLoginInteraction_Qt> m_domain_login;
    std::shared_ptr<CertFailInteraction_Qt> m_cert_fail;
    std::shared_ptr<VMListInteraction_Qt> m_vm_list;
    std::shared_ptr<DisclaimerInteraction_Qt> m_disclaimer;
    std::shared_ptr<EnterPinInteraction_Qt> m_enter_pin;
    std::shared_ptr<EnterTokenInteraction_Qt> m_enter_token;
    std::shared_ptr<PasswordChangeInteraction_Qt> m_password_change;
    View_Qt* m_view;
    bool m_closing = false;
};
