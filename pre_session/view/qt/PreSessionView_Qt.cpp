/*
 * Makes the sign-in dialogs, owns them through shared pointers and lends them out as plain
 * pointers. A getter usually builds its dialog on the first request and returns the same one
 * afterwards. Asking for the launch interaction starts a new phase through begin_phase, so that
 * has to happen before the phase's other dialogs are requested. The getters that go through
 * quits_on_frame_close, and the one for the status window, install a handler that sets m_closing,
 * which isViewClosingApplication reports.
 */
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/qt/SmartcardCertSelectInteraction_Qt.h"
#include "pre_session/view/qt/SmartcardPinInteraction_Qt.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"

#include "pre_session/view/qt/BrokerUrlInteraction_Qt.h"
#include "pre_session/view/qt/CertFailInteraction_Qt.h"
#include "pre_session/view/qt/ConnectionManagerInteraction_Qt.h"
#include "pre_session/view/qt/DisclaimerInteraction_Qt.h"
#include "pre_session/view/qt/DomainLoginInteraction_Qt.h"
#include "pre_session/view/qt/EnterPinInteraction_Qt.h"
#include "pre_session/view/qt/EnterTokenInteraction_Qt.h"
#include "pre_session/view/qt/PasswordChangeInteraction_Qt.h"
#include "pre_session/view/qt/RSAPasscodeInteraction_Qt.h"
#include "pre_session/view/qt/VMListInteraction_Qt.h"
#include "pre_session/view/qt/WaitForNextTokenInteraction_Qt.h"
#include "session_base/view/StatusInteraction.h"
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"
#include "session_base/view/impls/qt/View_Qt.h"

// The view is not owned and is used without a null test, so it has to exist for as long as this
// object does.
PreSessionView_Qt::PreSessionView_Qt(View_Qt* view) : m_view(view) {}

PreSessionView_Qt::~PreSessionView_Qt() = default;

QString PreSessionView_Qt::title() const
{
    return QString::fromStdString(m_view->applicationName());
}

template <class Dialog>
Dialog* PreSessionView_Qt::quits_on_frame_close(const std::shared_ptr<Dialog>& dialog)
{
    // The handler only records the wish to quit; the program has to ask isViewClosingApplication
    // to act on it. Nothing here sets the flag back. The handler captures this, so it must not run
    // after this object is gone.
    dialog->setFrameCloseQuits([this] { m_closing = true; });
    return dialog.get();
}

void PreSessionView_Qt::update()
{
    // Handlers of the open dialogs can run inside this call, so their state may differ once it
    // returns.
    m_view->processEvents();
}

void PreSessionView_Qt::show(Interaction* interaction)
{
    // Null is a normal argument, since get_launchInteraction returns it.
    if (interaction)
        interaction->show_interaction();
}

void PreSessionView_Qt::dismiss(Interaction* interaction)
{
    if (interaction)
        interaction->hide_interaction();
}

StatusInteraction* PreSessionView_Qt::get_status_interaction()
{
    StatusInteraction* status = m_view->get_status_interaction();
    // The status window belongs to m_view and comes as an interface without the frame-close hook,
    // hence the cast. If the cast fails, the status is still returned, only without a handler.
    if (auto* window = dynamic_cast<BasicInteractionImpl_Qt*>(status))
        window->setFrameCloseQuits([this] { m_closing = true; });
    return status;
}

ErrorInteraction* PreSessionView_Qt::get_error_interaction(const std::string& text, ErrorInteraction::ErrorType)
{
    // One error dialog serves all requests: a later one changes its text, while the title stays as
    // first set. The error type makes no difference.
    if (!m_error)
        m_error = std::make_shared<ErrorInteraction_Qt>(title(), text);
    else
        m_error->setErrorMsg(text);
    return quits_on_frame_close(m_error);
}

Interaction* PreSessionView_Qt::get_launchInteraction()
{
    // There is no launch page to show, but the request marks the start of a phase.
    begin_phase();
    return nullptr;
}

void PreSessionView_Qt::begin_phase()
{
    // These hold the previous phase's controller or settings store.
    m_broker_url.reset();
    // Pointers lent out earlier for the dialogs reset here must not be used after this point.
    m_domain_login.reset();
    m_enter_pin.reset();
    m_wait_for_next_token.reset();
    m_connection_manager.reset();
    // Secrets typed in one phase never reach the next one.
    if (m_rsa_passcode)
        m_rsa_passcode->set_passcode(std::string());
    // A kept dialog may never have been requested, so each is tested before it is emptied.
    if (m_enter_token)
        m_enter_token->set_token(std::string());
    if (m_smartcard_pin)
        m_smartcard_pin->clear_pin();
    if (m_password_change)
        m_password_change->clear_secrets();
}

ConnectionManagerInteraction* PreSessionView_Qt::get_connection_manager_interaction(
    std::weak_ptr<SettingsManager> settings)
{
    // The store is taken only when the dialog is made; a different one passed later in the same
    // phase has no effect until begin_phase has dropped the dialog.
    if (!m_connection_manager)
        m_connection_manager = std::make_shared<ConnectionManagerInteraction_Qt>(std::move(settings));
    return m_connection_manager.get();
}

BrokerUrlInteraction* PreSessionView_Qt::get_broker_url_interaction(PreSessionController* controller)
{
    // The same holds for the controller: the dialog keeps the one from the first request of the
    // phase.
    if (!m_broker_url)
        m_broker_url = std::make_shared<BrokerUrlInteraction_Qt>(controller, title());
    return quits_on_frame_close(m_broker_url);
}

RsaPasscodeInteraction* PreSessionView_Qt::get_rsa_passcode_interaction()
{
    if (!m_rsa_passcode)
        m_rsa_passcode = std::make_shared<RSAPasscodeInteraction_Qt>(title());
    return quits_on_frame_close(m_rsa_passcode);
}

SmartcardCertSelectInteraction* PreSessionView_Qt::get_smartcard_cert_select_interaction(std::shared_ptr<SCard>)
{
    if (!m_smartcard_cert_select)
        m_smartcard_cert_select = std::make_shared<SmartcardCertSelectInteraction_Qt>(title());
    return quits_on_frame_close(m_smartcard_cert_select);
}

SmartcardPinInteraction* PreSessionView_Qt::get_smartcard_pin_interaction(std::weak_ptr<SettingsManager>)
{
    // The store is not handed to the dialog, so the dialog can outlive the phase; begin_phase only
    // clears its PIN.
    if (!m_smartcard_pin)
        m_smartcard_pin = std::make_shared<SmartcardPinInteraction_Qt>(title());
    return quits_on_frame_close(m_smartcard_pin);
}

WaitForNextTokenInteraction* PreSessionView_Qt::get_wait_for_next_token_interaction(
    std::weak_ptr<SettingsManager> settings)
{
    if (!m_wait_for_next_token)
        m_wait_for_next_token = std::make_shared<WaitForNextTokenInteraction_Qt>(std::move(settings), title());
    return quits_on_frame_close(m_wait_for_next_token);
}

DomainLoginInteraction* PreSessionView_Qt::get_domain_login_interaction(std::weak_ptr<SettingsManager> settings)
{
    if (!m_domain_login)
        m_domain_login = std::make_shared<DomainLoginInteraction_Qt>(std::move(settings), title());
    return quits_on_frame_close(m_domain_login);
}

CertFailInteraction* PreSessionView_Qt::get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                                  const Security::X509CertInfo& cert,
                                                                  const std::string& host)
{
    // The assignment drops the previous dialog, so a pointer from an earlier call must not be used
    // any more.
    m_cert_fail = std::make_shared<CertFailInteraction_Qt>(can_continue, reason, cert, host, title());
    return quits_on_frame_close(m_cert_fail);
}

VmListInteraction* PreSessionView_Qt::get_vm_list_interaction()
{
    // Takes nothing that belongs to a phase, so begin_phase leaves it alone and the same dialog
    // serves later phases.
    if (!m_vm_list)
        m_vm_list = std::make_shared<VMListInteraction_Qt>(title());
    return quits_on_frame_close(m_vm_list);
}

DisclaimerInteraction* PreSessionView_Qt::get_disclaimer_interaction(const std::string& text)
{
    // The dialog cannot change its text after construction, so reusing the old one would show the
    // earlier disclaimer.
    m_disclaimer = std::make_shared<DisclaimerInteraction_Qt>(text, title());
    return quits_on_frame_close(m_disclaimer);
}

EnterPinInteraction* PreSessionView_Qt::get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings)
{
    if (!m_enter_pin)
        m_enter_pin = std::make_shared<EnterPinInteraction_Qt>(std::move(settings), title());
    return quits_on_frame_close(m_enter_pin);
}

EnterTokenInteraction* PreSessionView_Qt::get_enter_token_interaction()
{
    if (!m_enter_token)
        m_enter_token = std::make_shared<EnterTokenInteraction_Qt>(title());
    return quits_on_frame_close(m_enter_token);
}

PasswordChangeInteraction* PreSessionView_Qt::get_password_change_interaction()
{
    // Kept across phases; clear_secrets empties it when the next one begins.
    if (!m_password_change)
        m_password_change = std::make_shared<PasswordChangeInteraction_Qt>(title());
    return quits_on_frame_close(m_password_change);
}
