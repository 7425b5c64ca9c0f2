#pragma once

#include <memory>
#include <string>

#include "broker_client_tools/iUpdate.h"
#include "broker_client_utils/X509CertInfo.h"
#include "session_base/view/ErrorInteraction.h"

class Interaction;
class StatusInteraction;
class SettingsManager;
class PreSessionController;
class ConnectionManagerInteraction;
class BrokerUrlInteraction;
class RsaPasscodeInteraction;
class SmartcardPinInteraction;
class SmartcardCertSelectInteraction;
class WaitForNextTokenInteraction;
class DomainLoginInteraction;
class CertFailInteraction;
class VmListInteraction;
class DisclaimerInteraction;
class EnterPinInteraction;
class EnterTokenInteraction;
class PasswordChangeInteraction;

// Opaque handle of a smart card; no view looks inside it.
class SCard;

// What the sign-in phase is shown through. The controller never makes a page
// itself: it asks the view for the interaction it needs, fills it, runs it in
// its polling loop and reads the answer.
//
// Every getter returns an interaction the view owns. The caller must not free
// it nor keep it beyond the state that asked for it: a later call of the same
// getter may replace it. A getter may return null when this view cannot offer
// that kind of page; callers check.
class PreSessionView : public iUpdate
{
public:
    // Lets the user interface process its pending events once.
    void update() override = 0;
    ~PreSessionView() override {}

    // Null is ignored by both.
    virtual void show(Interaction* interaction) = 0;
    virtual void dismiss(Interaction* interaction) = 0;

    // The same object for the whole life of the view.
    virtual StatusInteraction* get_status_interaction() = 0;
    virtual ErrorInteraction* get_error_interaction(const std::string& text,
                                                    ErrorInteraction::ErrorType type) = 0;
    // Null where the view has no launch page.
    virtual Interaction* get_launchInteraction() = 0;
    virtual ConnectionManagerInteraction* get_connection_manager_interaction(
        std::weak_ptr<SettingsManager> settings) = 0;
    // The controller is not owned by the view.
    virtual BrokerUrlInteraction* get_broker_url_interaction(PreSessionController* controller) = 0;
    virtual RsaPasscodeInteraction* get_rsa_passcode_interaction() = 0;
    virtual SmartcardCertSelectInteraction* get_smartcard_cert_select_interaction(std::shared_ptr<SCard> card) = 0;
    virtual SmartcardPinInteraction* get_smartcard_pin_interaction(
        std::weak_ptr<SettingsManager> settings) = 0;
    virtual WaitForNextTokenInteraction* get_wait_for_next_token_interaction(
        std::weak_ptr<SettingsManager> settings) = 0;
    virtual DomainLoginInteraction* get_domain_login_interaction(
        std::weak_ptr<SettingsManager> settings) = 0;
    // can_continue: the connection is up and the user may go on without a
    // verified certificate; false: the certificate was refused.
    virtual CertFailInteraction* get_cert_fail_interaction(bool can_continue,
                                                           const std::string& reason,
                                                           const Security::X509CertInfo& cert,
                                                           const std::string& host) = 0;
    virtual VmListInteraction* get_vm_list_interaction() = 0;
    virtual DisclaimerInteraction* get_disclaimer_interaction(const std::string& text) = 0;
    virtual EnterPinInteraction* get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings) = 0;
    virtual EnterTokenInteraction* get_enter_token_interaction() = 0;
    virtual PasswordChangeInteraction* get_password_change_interaction() = 0;

    // True once the user has closed the application's main window.
    virtual bool isViewClosingApplication() const { return false; }
};
