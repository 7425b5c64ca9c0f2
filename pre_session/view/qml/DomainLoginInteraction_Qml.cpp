/*
 * Runs the domain sign-in page with its user name, password, domain choice, security indicator and
 * caps lock warning. The caller fills the fields; show_interaction loads the page, gives its
 * domain box the list and connects its signals; an answer finishes the page and stops the
 * listener. Going on remembers the user and domain in this object, so that
 * load_recent_login_details can offer them again; the password is not among them. The type is
 * registered with QML during static initialization.
 */
#include "pre_session/view/qml/DomainLoginInteraction_Qml.h"

#include <QQuickItem>
#include <QtQml/qqml.h>

#include "session_base/log/ClientLog.h"

DomainLoginInteraction_Qml::DomainLoginInteraction_Qml(const QUrl& document)
    : QmlPage(QStringLiteral("domainLoginInteraction"), document)
{
}

DomainLoginInteraction_Qml::~DomainLoginInteraction_Qml() = default;

void DomainLoginInteraction_Qml::setSecurityIndicator(ESecurityLevel level, const std::string& text)
{
    m_level = level;
    m_security_text = text;
    emit securityLevelChanged();
    emit onUrlChanged();
}

std::string DomainLoginInteraction_Qml::domain()
{
    if (m_domain_index < 0 || m_domain_index >= m_domains.size())
        return std::string();
    return m_domains.at(m_domain_index).toStdString();
}

void DomainLoginInteraction_Qml::set_domains(const std::vector<std::string>& domains, int selected_index)
{
    m_domains.clear();
    for (const std::string& domain : domains)
        m_domains.append(QString::fromStdString(domain));
    // No signal goes out here: show_interaction gives the box both the list and the index.
    m_domain_index = selected_index;
}

int DomainLoginInteraction_Qml::selectDomain(const std::string& domain)
{
    // An empty or unknown name returns -1 and keeps the current selection.
    if (domain.empty())
        return -1;
    const int found = m_domains.indexOf(QString::fromStdString(domain));
    if (found < 0)
        return -1;
    if (found != m_domain_index)
    {
        m_domain_index = found;
        emit onCurrentDomainIndexChanged();
    }
    return found;
}

void DomainLoginInteraction_Qml::setUserName(const QString& name)
{
    // A read-only name also stays when load_recent_login_details offers the remembered one.
    if (m_readonly || name == m_user)
        return;
    m_user = name;
    emit onUserNameChanged();
}

void DomainLoginInteraction_Qml::setPassWord(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit onPassWordChanged();
}

void DomainLoginInteraction_Qml::setCurrentDomainIndex(int index)
{
    // A box without a current entry reports -1, which is dropped here and so does not clear the
    // choice.
    if (index == m_domain_index || index < 0 || index >= m_domains.size())
        return;
    m_domain_index = index;
    emit onCurrentDomainIndexChanged();
}

void DomainLoginInteraction_Qml::setcapsLockWarning(bool visible)
{
    if (visible == m_caps_warning)
        return;
    m_caps_warning = visible;
    emit capsLockWarningChanged();
}

void DomainLoginInteraction_Qml::detectedCapsKeyOn()
{
    // The key counts only while the warning is enabled; otherwise the flag stays false even with
    // caps lock on.
    m_caps_on = m_caps_warning;
    emit capsLockOnChanged();
}

void DomainLoginInteraction_Qml::detectedCapsKeyOff()
{
    m_caps_on = false;
    emit capsLockOnChanged();
}

void DomainLoginInteraction_Qml::onNext()
{
    m_sent_user = m_user;
    // Kept by name, not by index, because the list may differ the next time.
    m_sent_domain = QString::fromStdString(domain());
    answer(RESULT_NEXT);
}

void DomainLoginInteraction_Qml::load_recent_login_details()
{
    // A name already filled in wins, and before the first answer with next there is nothing to
    // offer.
    if (!m_user.isEmpty() || m_sent_user.isEmpty())
        return;
    setUserName(m_sent_user);
    selectDomain(m_sent_domain.toStdString());
}

void DomainLoginInteraction_Qml::answer(EResultType result)
{
    finishPage(result);
    m_listener.deactivate();
}

void DomainLoginInteraction_Qml::show_interaction()
{
    QQuickItem* page = loadPage();
    if (!page)
        return;
    auto* combo = page->findChild<QObject*>(QStringLiteral("domain_combo_box"));
    if (!combo)
    {
        client_log(HALV_EVENT_CAT_BROKER, kLogCritical, HALV_ERR_FAILURE, "%s: the page has no item domain_combo_box",
                   "show_interaction");
        // Finishing with quit keeps the sign-in from waiting on a page that cannot be used.
        finishPage(RESULT_QUIT);
        return;
    }
    // A new model moves the box to its first entry, which the page writes back.
    const int chosen = m_domain_index;
    m_domain_model.setStringList(m_domains);
    combo->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&m_domain_model)));
    // With entry 2 chosen, the new model makes the page write 0 into m_domain_index; this line and
    // the next bring box and field back to 2.
    combo->setProperty("currentIndex", chosen);
    setCurrentDomainIndex(chosen);
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
    connectPage(SIGNAL(next()), SLOT(onNext()));
    // Started only once the page is ready; answer() stops it again.
    m_listener.activate();
}

namespace
{
const bool kRegistered = [] {
    // QML can use the type's name and enums but cannot create it; the objects come from C++.
    qmlRegisterUncreatableType<DomainLoginInteraction_Qml>("com.halvane.domainlogin", 1, 0, "DomainLogin",
                                                           QStringLiteral("Creation not supported"));
    qRegisterMetaType<DomainLoginInteraction_Qml::SecurityLevel_Qml>("SecurityLevel");
    return true;
}();
}  // namespace
