#include "pre_session/view/qml/PreSessionView_Qml.h"

#include <QApplication>
#include <QMainWindow>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>

#include "pre_session/view/qml/BrokerUrlInteraction_Qml.h"
#include "pre_session/view/qml/CatastrophicErrorInteraction.h"
#include "pre_session/view/qml/ConnectionManagerInteraction_Qml.h"
#include "pre_session/view/qml/DisclaimerInteraction_Qml.h"
#include "pre_session/view/qml/DomainLoginInteraction_Qml.h"
#include "pre_session/view/qml/ErrorInteraction_Qml.h"
#include "pre_session/view/qml/LaunchInteraction_Qml.h"
#include "pre_session/view/qml/PasswordChangeInteraction_Qml.h"
#include "pre_session/view/qml/RefusingNetworkAccess.h"
#include "pre_session/view/qml/SmartcardCertSelectInteraction_Qml.h"
#include "pre_session/view/qml/SmartcardPinInteraction_Qml.h"
#include "pre_session/view/qml/VmListInteraction_Qml.h"
#include "pre_session/view/qt/CertFailInteraction_Qt.h"
#include "pre_session/view/qt/EnterPinInteraction_Qt.h"
#include "pre_session/view/qt/EnterTokenInteraction_Qt.h"
#include "pre_session/view/qt/RSAPasscodeInteraction_Qt.h"
#include "pre_session/view/qt/WaitForNextTokenInteraction_Qt.h"
#include "session_base/log/ClientLog.h"
#include "session_base/view/impls/qml/StatusInteraction_Qml.h"
#include "session_base/view/impls/qml/View_Qml.h"

PreSessionViewEntry PreSessionView_Qml::makeEntry(View_Qml& view)
{
    auto presession = std::make_shared<PreSessionView_Qml>(&view);
    std::weak_ptr<PreSessionView_Qml> weak = presession;
    PreSessionViewEntry entry;
    entry.view = presession;
    entry.setQuit = [weak] {
        if (auto alive = weak.lock())
            alive->setQuit();
    };
    return entry;
}

PreSessionView_Qml::PreSessionView_Qml(View_Qml* view)
    : m_error(std::make_shared<ErrorInteraction_Qml>(std::string())),
      m_severe_error(std::make_shared<CatastrophicErrorInteraction>()),
      m_disclaimer(std::make_shared<DisclaimerInteraction_Qml>()),
      m_view(view)
{
}

PreSessionView_Qml::~PreSessionView_Qml()
{
    // Pages first: their items live in the shell that reads the popups.
    m_launch.reset();
    m_domain_login.reset();
    m_connection_manager.reset();
    m_broker_url.reset();
    m_vm_list.reset();
    m_password_change.reset();
    m_smartcard_pin.reset();
    m_smartcard_cert_select.reset();
    if (QQuickWidget* host = m_shell_loaded ? m_view->getPageHost() : nullptr)
        host->setSource(QUrl());
}

QQuickWidget* PreSessionView_Qml::pageHost()
{
    loadShell();
    return m_view->getPageHost();
}

QQuickItem* PreSessionView_Qml::pageLayer()
{
    loadShell();
    return m_page_layer;
}

void PreSessionView_Qml::loadShell()
{
    if (m_shell_loaded)
        return;
    m_shell_loaded = true;
    QQuickWidget* host = m_view->getPageHost();
    QQmlEngine* engine = host->engine();
    // Broker texts are shown, never fetched from: no page loads anything
    // from the network.
    engine->setNetworkAccessManagerFactory(&RefusingNetworkAccess::factory());
    QQmlContext* root = host->rootContext();
    root->setContextProperty(QStringLiteral("errorInteraction"), m_error.get());
    root->setContextProperty(QStringLiteral("olvarVersion"), &m_version);
    root->setContextProperty(QStringLiteral("badError"), m_severe_error.get());
    root->setContextProperty(QStringLiteral("disclaimer_text"), m_disclaimer.get());
    host->setSource(QUrl(QStringLiteral("qrc:/qml/Shell.qml")));
    for (const QQmlError& error : host->errors())
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "QML error in %s line %d: %s",
                   error.url().toString().toUtf8().constData(), error.line(),
                   error.description().toUtf8().constData());
    if (QQuickItem* shell = host->rootObject())
        m_page_layer = shell->findChild<QQuickItem*>(QStringLiteral("pageLayer"));
}

void PreSessionView_Qml::update()
{
    m_view->processEvents();
}

void PreSessionView_Qml::show(Interaction* interaction)
{
    if (!interaction || interaction == m_current)
        return;
    StatusInteraction* status = m_view->get_status_interaction();
    std::shared_ptr<QMainWindow> window = m_view->getMainWindow();
    if (window->centralWidget() && interaction != status)
        QApplication::alert(window->centralWidget(), 0);
    if (interaction == m_error.get())
        m_error_awaits_page = true;
    if (interaction == status && cardWaitsBehindTheWarning())
        showStatusPage();
    if (interaction == status || interaction == m_error.get() || interaction == m_severe_error.get() ||
        interaction == m_disclaimer.get())
    {
        loadShell();
        interaction->show_interaction();
        return;
    }
    dismiss(m_current);
    if (auto* page = dynamic_cast<QmlPage*>(interaction))
    {
        carryError(interaction);
        page->attachTo(pageHost(), pageLayer());
        interaction->show_interaction();
        page->showInWindow();
        if (QQuickItem* shell = pageHost()->rootObject())
            QMetaObject::invokeMethod(shell, "keepPopupFocus");
    }
    else
    {
        interaction->show_interaction();
    }
    m_current = interaction;
}

// The broker-certificate warning is a dialog, and the page under it went
// when it came. Once the user has taken the certificate, a card sign-in
// connects again and the card signs in the handshake, which may take long or
// never end: that wait needs a page, as the widget view shows its status
// window there.
bool PreSessionView_Qml::cardWaitsBehindTheWarning() const
{
    return m_card_sign_in && m_cert_fail && m_current == m_cert_fail.get() && m_cert_fail->isFinished() &&
           m_cert_fail->result_interaction() == Interaction::RESULT_NEXT;
}

// The launch page shows the status with its STOP, and Escape there stops the
// wait. The dialog had the keyboard: the window takes it back, as Qt's X11
// platform and most window managers give it back to a dialog's parent, so
// that Escape reaches the page also where nothing does (the offscreen
// platform, a window manager that leaves the focus where it was).
void PreSessionView_Qml::showStatusPage()
{
    m_view->getMainWindow()->activateWindow();
    show(renew(m_launch));
}

void PreSessionView_Qml::carryError(Interaction* page)
{
    if (page == m_last_page)
        return;
    m_last_page = page;
    if (!m_error->errorVisible())
        return;
    if (m_error_awaits_page)
        m_error_awaits_page = false;
    else
        m_error->hide_interaction();
}

void PreSessionView_Qml::dismiss(Interaction* interaction)
{
    if (!interaction)
        return;
    interaction->hide_interaction();
    if (interaction == m_current)
        m_current = nullptr;
}

template <class Held, class... Args>
Held* PreSessionView_Qml::renew(std::shared_ptr<Held>& held, Args&&... args)
{
    if (held)
        dismiss(held.get());
    held.reset();
    held = std::make_shared<Held>(std::forward<Args>(args)...);
    return held.get();
}

template <class Dialog>
Dialog* PreSessionView_Qml::inFront(Dialog* dialog)
{
    dialog->setTransientParentWindow(m_view->getMainWindow().get());
    return dialog;
}

StatusInteraction* PreSessionView_Qml::get_status_interaction()
{
    return m_view->get_status_interaction();
}

ErrorInteraction* PreSessionView_Qml::get_error_interaction(const std::string& text, ErrorInteraction::ErrorType type)
{
    if (type == ErrorInteraction::ERROR_TYPE_CATASTROPHIC)
    {
        m_severe_error->setErrorMsg(text);
        return m_severe_error.get();
    }
    m_error->setErrorMsg(text);
    return m_error.get();
}

Interaction* PreSessionView_Qml::get_launchInteraction()
{
    Interaction* launch = renew(m_launch);
    show(launch);
    return launch;
}

ConnectionManagerInteraction* PreSessionView_Qml::get_connection_manager_interaction(
    std::weak_ptr<SettingsManager> settings)
{
    m_card_sign_in = false;
    ConnectionManagerInteraction_Qml* page = renew(m_connection_manager, std::move(settings));
    show(page);
    return page;
}

BrokerUrlInteraction* PreSessionView_Qml::get_broker_url_interaction(PreSessionController* controller)
{
    m_card_sign_in = false;
    return renew(m_broker_url, controller);
}

RsaPasscodeInteraction* PreSessionView_Qml::get_rsa_passcode_interaction()
{
    // The dialog is made anew for each passcode, but the user stays the one
    // typed before (a new PIN asks for a second passcode of the same user):
    // the focus then goes to the passcode, not to an empty user name.
    const std::string user = m_rsa_passcode ? m_rsa_passcode->username() : std::string();
    RSAPasscodeInteraction_Qt* dialog = renew(m_rsa_passcode, QString::fromStdString(m_view->applicationName()));
    dialog->set_username(user);
    return inFront(dialog);
}

// The card's pages are made anew at every request, so no PIN typed earlier
// is left in one.
SmartcardCertSelectInteraction* PreSessionView_Qml::get_smartcard_cert_select_interaction(std::shared_ptr<SCard>)
{
    m_card_sign_in = true;
    return renew(m_smartcard_cert_select);
}

SmartcardPinInteraction* PreSessionView_Qml::get_smartcard_pin_interaction(std::weak_ptr<SettingsManager>)
{
    m_card_sign_in = true;
    return renew(m_smartcard_pin);
}

WaitForNextTokenInteraction* PreSessionView_Qml::get_wait_for_next_token_interaction(
    std::weak_ptr<SettingsManager> settings)
{
    return inFront(
        renew(m_wait_for_next_token, std::move(settings), QString::fromStdString(m_view->applicationName())));
}

DomainLoginInteraction* PreSessionView_Qml::get_domain_login_interaction(std::weak_ptr<SettingsManager>)
{
    return renew(m_domain_login);
}

CertFailInteraction* PreSessionView_Qml::get_cert_fail_interaction(bool can_continue, const std::string& reason,
                                                                   const Security::X509CertInfo& cert,
                                                                   const std::string& host)
{
    return inFront(
        renew(m_cert_fail, can_continue, reason, cert, host, QString::fromStdString(m_view->applicationName())));
}

VmListInteraction* PreSessionView_Qml::get_vm_list_interaction()
{
    return renew(m_vm_list);
}

DisclaimerInteraction* PreSessionView_Qml::get_disclaimer_interaction(const std::string& text)
{
    m_disclaimer->set_disclaimer(text);
    return m_disclaimer.get();
}

EnterPinInteraction* PreSessionView_Qml::get_enter_pin_interaction(std::weak_ptr<SettingsManager> settings)
{
    return inFront(renew(m_enter_pin, std::move(settings), QString::fromStdString(m_view->applicationName())));
}

EnterTokenInteraction* PreSessionView_Qml::get_enter_token_interaction()
{
    return inFront(renew(m_enter_token, QString::fromStdString(m_view->applicationName())));
}

PasswordChangeInteraction* PreSessionView_Qml::get_password_change_interaction()
{
    return renew(m_password_change);
}

bool PreSessionView_Qml::isViewClosingApplication() const
{
    return m_view->isApplicationClosing();
}

void PreSessionView_Qml::setQuit()
{
    Interaction* pages[] = {m_domain_login.get(), m_connection_manager.get(), m_broker_url.get(),
                            m_error.get(),        m_severe_error.get(),       m_vm_list.get(),
                            m_disclaimer.get(),   m_password_change.get(),    m_smartcard_pin.get(),
                            m_smartcard_cert_select.get()};
    for (Interaction* page : pages)
        if (page)
            page->setQuit();
    // A dialog left waiting would carry the sign-in on with its window gone.
    BasicInteractionImpl_Qt* dialogs[] = {m_rsa_passcode.get(), m_wait_for_next_token.get(), m_cert_fail.get(),
                                          m_enter_pin.get(), m_enter_token.get()};
    for (BasicInteractionImpl_Qt* dialog : dialogs)
        if (dialog)
            dialog->quitAndClose();
}
