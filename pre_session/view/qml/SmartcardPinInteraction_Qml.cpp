/*
 * Collects the PIN typed on the page and hands it on as a SecretString. onNext() moves the text
 * from the field into m_pin, from where take_pin() moves it to the caller. The remaining setters
 * store what the page displays and signal it to read again.
 */
#include "pre_session/view/qml/SmartcardPinInteraction_Qml.h"

#include <QQuickItem>

#include "session_base/view/secret_text.h"

SmartcardPinInteraction_Qml::SmartcardPinInteraction_Qml()
    : QmlPage(QStringLiteral("smartcardPinInteraction"), QUrl(QStringLiteral("qrc:/qml/SmartcardPinInteraction.qml")))
{
}

SmartcardPinInteraction_Qml::~SmartcardPinInteraction_Qml() = default;

void SmartcardPinInteraction_Qml::setSecurityIndicator(ESecurityLevel level, const std::string& text)
{
    // Level and text share one signal, so both are stored before it and the page does not pair a
    // new level with an old text.
    m_level = level;
    m_security_text = text;
    emit securityChanged();
}

void SmartcardPinInteraction_Qml::onNext()
{
    // Taken before the page finishes, so the PIN is in place once isFinished() answers true.
    m_pin = take_field_text();
    finishPage(RESULT_NEXT);
}

void SmartcardPinInteraction_Qml::clear_pin()
{
    m_pin.wipe();
    // Called only to empty the field; the returned text is dropped.
    take_field_text();
}

SecretString SmartcardPinInteraction_Qml::take_field_text()
{
    QQuickItem* page = pageItem();
    // The field is looked up by its objectName, so the document has to keep "pinInput" for it.
    QObject* field = page ? page->findChild<QObject*>(QStringLiteral("pinInput")) : nullptr;
    if (!field)
        return SecretString();
    QString typed = field->property("text").toString();
    SecretString pin = take_secret_text(typed);
    field->setProperty("text", QString());
    return pin;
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
