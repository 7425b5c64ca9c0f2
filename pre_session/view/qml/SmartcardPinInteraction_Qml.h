#pragma once

#include <string>

#include <QString>

#include "pre_session/view/SmartcardPinInteraction.h"
#include "pre_session/view/qml/QmlPage.h"

// The smart card's PIN page: a masked field under the card's name, the card's
// word on the attempts left, and the broker's address with its trust. On a
// reader with a keypad of its own the field goes and the page says to use the
// reader. The card's name is shown as plain text, as the card gave it.
class SmartcardPinInteraction_Qml : public QmlPage, public SmartcardPinInteraction
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url NOTIFY securityChanged)
    Q_PROPERTY(int securityLevel READ securityLevelValue NOTIFY securityChanged)
    Q_PROPERTY(QString cardLabel READ cardLabel NOTIFY cardLabelChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool pinPad READ pinPad NOTIFY pinPadChanged)

public:
    // As many characters as the widget dialog's field takes.
    static constexpr int kMaxPinLength = 256;

    SmartcardPinInteraction_Qml();
    ~SmartcardPinInteraction_Qml() override;

    void setSecurityIndicator(ESecurityLevel level, const std::string& text) override;
    ESecurityLevel security_level() const override { return m_level; }
    std::string security_text() const override { return m_security_text; }

    SecretString take_pin() override { return std::move(m_pin); }
    void clear_pin() override;
    // The page gives its field the focus itself whenever it is made.
    void set_widget_focus() override {}
    void set_card_label(const std::string& label) override;
    void set_notice(const std::string& text) override;
    void set_pin_pad(bool pin_pad) override;

    void show_interaction() override;
    void hide_interaction() override {}
    HALV_QML_PAGE_ANSWERS

    QString url() const { return QString::fromStdString(m_security_text); }
    int securityLevelValue() const { return m_level; }
    QString cardLabel() const { return m_card_label; }
    QString notice() const { return m_notice; }
    bool pinPad() const { return m_pin_pad; }

public slots:
    void onNext();
    // Back leaves the card as the widget dialog's Cancel does.
    void onPrevious() { finishPage(RESULT_CANCEL); }

signals:
    void securityChanged();
    void cardLabelChanged();
    void noticeChanged();
    void pinPadChanged();

private:
    // The field's text, wiped there; nothing when the page has no field.
    SecretString take_field_text();

    // Taken from the field once, when the user goes on.
    SecretString m_pin;
    ESecurityLevel m_level = SECURITY_ERROR;
    std::string m_security_text;
    QString m_card_label;
    QString m_notice;
    bool m_pin_pad = false;
};
