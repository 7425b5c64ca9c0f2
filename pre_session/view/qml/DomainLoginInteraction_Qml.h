/*
 * Declares the C++ half of a sign-in page whose visible half is a QML document. Callers fill it
 * through the set_ overrides; user name and password go through the same setters the page's
 * bindings write to, so both sides share one set of members. show_interaction() puts the page up,
 * and the back and quit slots turn its buttons into results through answer(). Caps-lock notices
 * come separately from m_listener, which hide_interaction() deactivates. Options exposed as
 * CONSTANT properties need their final values before the page loads.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QStringListModel>

#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/IQMLKeyBoardCAPSNotifier.h"
#include "pre_session/view/qml/QMLKeyboardListener.h"
#include "pre_session/view/qml/QmlPage.h"

// The sign-in page: domain, user name and password, with a caps-lock warning
// and the broker's security icon.
class DomainLoginInteraction_Qml : public QmlPage, public DomainLoginInteraction, public IQMLKeyBoardCAPSNotifier
{
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY onUserNameChanged)
    Q_PROPERTY(QString passWord READ passWord WRITE setPassWord NOTIFY onPassWordChanged)
    Q_PROPERTY(QString url READ url NOTIFY onUrlChanged)
    Q_PROPERTY(int currentDomainIndex READ currentDomainIndex WRITE setCurrentDomainIndex NOTIFY
                   onCurrentDomainIndexChanged)
    Q_PROPERTY(int securityLevel READ securityLevelValue NOTIFY securityLevelChanged)
    Q_PROPERTY(bool capsLockOn READ caps_lock_on NOTIFY capsLockOnChanged)
    Q_PROPERTY(bool capsLockWarningVisible READ capsLockWarning WRITE setcapsLockWarning NOTIFY
                   capsLockWarningChanged)
    Q_PROPERTY(bool readOnlyUsername READ readOnlyUsername CONSTANT)
    Q_PROPERTY(bool enableClearErr READ enableClearErr CONSTANT)

public:
    // securityLevelValue() hands m_level to the page as a plain int with no mapping, so these
    // numbers must stay equal to those of ESecurityLevel.
    enum SecurityLevel_Qml
    {
        SECURITY_ERROR = 0,
        SECURITY_ALERT = 1,
        SECURITY_GOOD = 2
    };
    Q_ENUM(SecurityLevel_Qml)

    // document: the page to load; other documents only in tests.
    explicit DomainLoginInteraction_Qml(const QUrl& document = QUrl(QStringLiteral(
                                            "qrc:/qml/DomainLoginInteraction.qml")));
    ~DomainLoginInteraction_Qml() override;

    void setSecurityIndicator(ESecurityLevel level, const std::string& text) override;
    ESecurityLevel security_level() const override { return m_level; }
    std::string security_text() const override { return m_security_text; }

    // The matching property is CONSTANT and has no change signal, so a page already bound to it
    // does not notice a later call.
    void set_readonly_username(bool readonly) override { m_readonly = readonly; }
    // toStdString() gives UTF-8, so the byte count can exceed the character count: "é" is one
    // QChar but two bytes.
    std::string username() override { return m_user.toStdString(); }
    void set_username(const std::string& name) override { setUserName(QString::fromStdString(name)); }
    std::string password() override { return m_password.toStdString(); }
    void set_password(const std::string& password) override { setPassWord(QString::fromStdString(password)); }
    std::string domain() override;
    void set_domains(const std::vector<std::string>& domains, int selected_index) override;
    // Drops the index; a caller that must know whether the domain was found calls selectDomain()
    // and checks for -1.
    void select_domain(const std::string& domain) override { selectDomain(domain); }
    // The index chosen, or -1 when no entry has exactly that text.
    int selectDomain(const std::string& domain);
    void set_enable_clear_err(bool enable) override { m_clear_err = enable; }
    // Asked again on the same page (the broker refused the password), the
    // page keeps the user name and domain it sent: the password typed next
    // goes into the password field, never into an emptied user name.
    void load_recent_login_details() override;
    void set_widget_focus() override {}

    void show_interaction() override;
    void hide_interaction() override { m_listener.deactivate(); }
    HALV_QML_PAGE_ANSWERS

    void detectedCapsKeyOn() override;
    void detectedCapsKeyOff() override;

    QString userName() const { return m_user; }
    void setUserName(const QString& name);
    QString passWord() const { return m_password; }
    void setPassWord(const QString& password);
    // The url property has no member of its own: it shows the text that belongs to the security
    // level.
    QString url() const { return QString::fromStdString(m_security_text); }
    int currentDomainIndex() const { return m_domain_index; }
    void setCurrentDomainIndex(int index);
    int securityLevelValue() const { return m_level; }
    bool caps_lock_on() const { return m_caps_on; }
    bool capsLockWarning() const { return m_caps_warning; }
    void setcapsLockWarning(bool visible);
    bool readOnlyUsername() const { return m_readonly; }
    bool enableClearErr() const { return m_clear_err; }

public slots:
    void onPrevious() { answer(RESULT_BACK); }
    void onNext();
    void onQuit() { answer(RESULT_QUIT); }

signals:
    void onUserNameChanged();
    void onPassWordChanged();
    void onUrlChanged();
    void onCurrentDomainIndexChanged();
    void securityLevelChanged();
    void capsLockOnChanged();
    void capsLockWarningChanged();

private:
    void answer(EResultType result);

    QString m_user;
    QString m_password;
    QString m_sent_user;
    QString m_sent_domain;
    bool m_readonly = false;
    bool m_clear_err = true;
    QStringList m_domains;
    QStringListModel m_domain_model;
    int m_domain_index = 0;
    // Qualified because SecurityLevel_Qml above has its own SECURITY_ERROR, of another type, which
    // the bare name would find first.
    ESecurityLevel m_level = SecurityIndicatorInteraction::SECURITY_ERROR;
    std::string m_security_text;
    // Constructed with the page itself before the two flags below have their values, so no
    // caps-lock notice may arrive until construction is over.
    QMLKeyboardListener m_listener{*this};
    bool m_caps_on = false;
    bool m_caps_warning = true;
};
