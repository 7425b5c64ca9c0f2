/*
 * Implements the expired-password page: texts from the caller and from the page meet in the
 * property setters, which signal real changes only. Showing the page loads its document, connects
 * its buttons and then starts caps-lock listening; answering it finishes the page and stops the
 * listening.
 */
#include "pre_session/view/qml/PasswordChangeInteraction_Qml.h"

#include "session_base/view/peer_text.h"

#include <QtQml/qqml.h>

PasswordChangeInteraction_Qml::PasswordChangeInteraction_Qml()
    : QmlPage(QStringLiteral("passwordChangeInteraction"),
              QUrl(QStringLiteral("qrc:/qml/PasswordChangeInteraction.qml")))
{
}

PasswordChangeInteraction_Qml::~PasswordChangeInteraction_Qml() = default;

void PasswordChangeInteraction_Qml::setSecurityIndicator(ESecurityLevel level, const std::string& text)
{
    m_level = level;
    m_security_text = text;
    emit securityLevelChanged();
}

namespace
{
// Stores text and tells the page, only when it changes.
template <class Signal>
void store(PasswordChangeInteraction_Qml* page, QString& field, const QString& text, Signal changed)
{
    // Setting "abc" twice signals once. This also ends the round trip when the page writes back a
    // value it has just been told of.
    if (text == field)
        return;
    field = text;
    emit(page->*changed)();
}
}  // namespace

// The page shows the broker's text as plain text.
void PasswordChangeInteraction_Qml::set_info(const std::string& text)
{
    setInfo(plain_peer_text(QString::fromStdString(text)));
}

void PasswordChangeInteraction_Qml::setInfo(const QString& text)
{
    store(this, m_info, text, &PasswordChangeInteraction_Qml::onInfoChanged);
}

void PasswordChangeInteraction_Qml::setOldPassword(const QString& text)
{
    store(this, m_old, text, &PasswordChangeInteraction_Qml::onOldPasswordChanged);
}

void PasswordChangeInteraction_Qml::setNewPassword1(const QString& text)
{
    store(this, m_new1, text, &PasswordChangeInteraction_Qml::onNewPassword1Changed);
}

void PasswordChangeInteraction_Qml::setNewPassword2(const QString& text)
{
    store(this, m_new2, text, &PasswordChangeInteraction_Qml::onNewPassword2Changed);
}

void PasswordChangeInteraction_Qml::setcapsLockWarning(bool visible)
{
    if (visible == m_caps_warning)
        return;
    m_caps_warning = visible;
    emit capsLockWarningChanged();
}

void PasswordChangeInteraction_Qml::detectedCapsKeyOn()
{
    // Caps lock counts as on only while the warning is enabled; with m_caps_warning false, the
    // page still reads false.
    m_caps_on = m_caps_warning;
    emit capsLockOnChanged();
}

void PasswordChangeInteraction_Qml::detectedCapsKeyOff()
{
    m_caps_on = false;
    emit capsLockOnChanged();
}

void PasswordChangeInteraction_Qml::answer(EResultType result)
{
    finishPage(result);
    m_listener.deactivate();
}

void PasswordChangeInteraction_Qml::show_interaction()
{
    // If loading fails, no button is connected and the listener is not activated.
    if (!loadPage())
        return;
    // These signals are declared in the QML document, so they are matched by name at run time:
    // renaming one there still compiles here.
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
    connectPage(SIGNAL(next()), SLOT(onNext()));
    m_listener.activate();
}

namespace
{
// The initializer runs during static initialization, which registers the type without an explicit
// call. Being uncreatable, it can be named in QML but not instantiated there.
const bool kRegistered = [] {
    qmlRegisterUncreatableType<PasswordChangeInteraction_Qml>("com.halvane.passwordchange", 1, 0, "PasswordChange",
                                                              QStringLiteral("Creation not supported"));
    return true;
}();
}  // namespace
