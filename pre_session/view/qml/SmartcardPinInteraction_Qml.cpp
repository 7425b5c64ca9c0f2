#include "pre_session/view/qml/SmartcardPinInteraction_Qml.h"

SmartcardPinInteraction_Qml::SmartcardPinInteraction_Qml()
    : QmlPage(QStringLiteral("smartcardPinInteraction"), QUrl(QStringLiteral("qrc:/qml/SmartcardPinInteraction.qml")))
{
}

SmartcardPinInteraction_Qml::~SmartcardPinInteraction_Qml() = default;

void SmartcardPinInteraction_Qml::setSecurityIndicator(ESecurityLevel level, const std::string& text)
{
    m_level = level;
    m_security_text = text;
    emit securityChanged();
}

void SmartcardPinInteraction_Qml::setPinText(const QString& pin)
{
    if (pin == m_pin)
        return;
    m_pin = pin.left(kMaxPinLength);
    emit pinChanged();
}

void SmartcardPinInteraction_Qml::set_card_label(const std::string& label)
{
    m_card_label = QString::fromStdString(label);
    emit cardLabelChanged();
}

void SmartcardPinInteraction_Qml::set_notice(const std::string& text)
{
    m_notice = QString::fromStdString(text);
    emit noticeChanged();
}

void SmartcardPinInteraction_Qml::set_pin_pad(bool pin_pad)
{
    m_pin_pad = pin_pad;
    emit pinPadChanged();
}

void SmartcardPinInteraction_Qml::show_interaction()
{
    if (!loadPage())
        return;
    connectPage(SIGNAL(next()), SLOT(onNext()));
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
}
