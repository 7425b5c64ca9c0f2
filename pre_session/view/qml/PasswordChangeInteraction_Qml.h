/*
 * Declares the C++ half of the page that replaces an expired password. The caller's set_ functions
 * and the page's bindings end in the same property setters, so a value set on one side is visible
 * on the other. Each button slot passes a fixed result to answer(), after which the caller reads
 * the entries through old_pwd(), new_pwd1() and new_pwd2(). The caps-lock state takes its own
 * path, from m_listener through the detectedCapsKey functions to the page.
 */
#pragma once

#include <QString>

#include "pre_session/view/IQMLKeyBoardCAPSNotifier.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/qml/QMLKeyboardListener.h"
#include "pre_session/view/qml/QmlPage.h"

// The expired-password page: the old password and the new one twice; the page
// itself holds back mismatching or missing entries.
class PasswordChangeInteraction_Qml : public QmlPage,
                                      public PasswordChangeInteraction,
                                      public IQMLKeyBoardCAPSNotifier
{
    Q_OBJECT
    Q_PROPERTY(QString info READ info WRITE setInfo NOTIFY onInfoChanged)
    Q_PROPERTY(QString oldPassword READ oldPassword WRITE setOldPassword NOTIFY onOldPasswordChanged)
    Q_PROPERTY(QString newPassword1 READ newPassword1 WRITE setNewPassword1 NOTIFY onNewPassword1Changed)
    Q_PROPERTY(QString newPassword2 READ newPassword2 WRITE setNewPassword2 NOTIFY onNewPassword2Changed)
    Q_PROPERTY(int securityLevel READ securityLevelValue NOTIFY securityLevelChanged)
    Q_PROPERTY(bool capsLockOn READ caps_lock_on NOTIFY capsLockOnChanged)
    Q_PROPERTY(bool capsLockWarningVisible READ capsLockWarning WRITE setcapsLockWarning NOTIFY
                   capsLockWarningChanged)
    Q_PROPERTY(bool enableClearErr READ enableClearErr CONSTANT)

public:
    PasswordChangeInteraction_Qml();
    ~PasswordChangeInteraction_Qml() override;

    void setSecurityIndicator(ESecurityLevel level, const std::string& text) override;
    ESecurityLevel security_level() const override { return m_level; }
    std::string security_text() const override { return m_security_text; }

    void set_info(const std::string& text) override;
    std::string old_pwd() override { return m_old.toStdString(); }
    // Goes through the property setter rather than straight to m_old, so a page already shown is
    // told of the new value.
    void set_old_pwd(const std::string& password) override { setOldPassword(QString::fromStdString(password)); }
    std::string new_pwd1() override { return m_new1.toStdString(); }
    void set_new_pwd1(const std::string& password) override { setNewPassword1(QString::fromStdString(password)); }
    std::string new_pwd2() override { return m_new2.toStdString(); }
    void set_new_pwd2(const std::string& password) override { setNewPassword2(QString::fromStdString(password)); }
    void set_widget_focus() override {}
    // An exact comparison of the two new entries: "Abc1" and "abc1" differ, while two empty
    // entries match. The old password plays no part.
    bool verify_matching_pwds() override { return m_new1 == m_new2; }
    // Set this before the page loads: enableClearErr is CONSTANT, so bindings are not told of a
    // later change.
    void set_enable_clear_err(bool enable) override { m_clear_err = enable; }

    void show_interaction() override;
    // The typed passwords stay in their members, so they can still be read after the page is
    // hidden.
    void hide_interaction() override { m_listener.deactivate(); }
    HALV_QML_PAGE_ANSWERS

    void detectedCapsKeyOn() override;
    void detectedCapsKeyOff() override;

    QString info() const { return m_info; }
    // Stores the text as given. Broker text belongs in set_info(), which makes it plain first.
    void setInfo(const QString& text);
    QString oldPassword() const { return m_old; }
    void setOldPassword(const QString& text);
    QString newPassword1() const { return m_new1; }
    void setNewPassword1(const QString& text);
    QString newPassword2() const { return m_new2; }
    void setNewPassword2(const QString& text);
    int securityLevelValue() const { return m_level; }
    bool caps_lock_on() const { return m_caps_on; }
    bool capsLockWarning() const { return m_caps_warning; }
    void setcapsLockWarning(bool visible);
    bool enableClearErr() const { return m_clear_err; }

public slots:
    void onPrevious() { answer(RESULT_BACK); }
    // Does not check the entries itself, so the page document has to hold back the next() signal
    // until they are complete and match.
    void onNext() { answer(RESULT_NEXT); }
    void onQuit() { answer(RESULT_QUIT); }

signals:
    void onInfoChanged();
    void onOldPasswordChanged();
    void onNewPassword1Changed();
    void onNewPassword2Changed();
    void securityLevelChanged();
    void capsLockOnChanged();
    void capsLockWarningChanged();

private:
    void answer(EResultType result);

    QString m_info;
    QString m_old;
    QString m_new1;
    QString m_new2;
    bool m_clear_err = true;
    // The page starts at the error level and keeps it until setSecurityIndicator() reports
    // another.
    ESecurityLevel m_level = SECURITY_ERROR;
    std::string m_security_text;
    QMLKeyboardListener m_listener{*this};
    // Not the bare key state: it is true only if caps lock was reported on while m_caps_warning
    // was set.
    bool m_caps_on = false;
    bool m_caps_warning = true;
};
