/*
 * Offers a list of certificates, or of cards, and keeps the index of the chosen row. Filling the
 * list preselects its first row, and the page follows rows and selection through their change
 * signals. show_interaction() loads the page and connects its buttons to the slots that record the
 * answer.
 */
#include "pre_session/view/qml/SmartcardCertSelectInteraction_Qml.h"

#include <QVariantMap>

SmartcardCertSelectInteraction_Qml::SmartcardCertSelectInteraction_Qml()
    : QmlPage(QStringLiteral("smartcardCertSelectInteraction"),
              QUrl(QStringLiteral("qrc:/qml/SmartcardCertSelectInteraction.qml")))
{
}

SmartcardCertSelectInteraction_Qml::~SmartcardCertSelectInteraction_Qml() = default;

void SmartcardCertSelectInteraction_Qml::set_certificates(const std::vector<SmartcardCertificateChoice>& certificates)
{
    m_rows.clear();
    for (const SmartcardCertificateChoice& certificate : certificates)
        m_rows.append(QVariantMap{{QStringLiteral("subject"), QString::fromStdString(certificate.subject)},
                                  {QStringLiteral("issuer"), QString::fromStdString(certificate.issuer)},
                                  {QStringLiteral("validUntil"), QString::fromStdString(certificate.valid_until)},
                                  {QStringLiteral("holder"), QString::fromStdString(certificate.holder)},
                                  {QStringLiteral("fingerprint"), QString::fromStdString(certificate.fingerprint)}});
    // Signalled before the selection is set, so the page already has the new rows when the index
    // changes.
    emit certificatesChanged();
    setSelectedIndex(m_rows.isEmpty() ? -1 : 0);
}

void SmartcardCertSelectInteraction_Qml::set_card_label(const std::string& label)
{
    const QString text = QString::fromStdString(label);
    if (text == m_card_label)
        return;
    m_card_label = text;
    emit cardLabelChanged();
}

void SmartcardCertSelectInteraction_Qml::set_cards(const std::vector<SmartcardCertificateChoice>& cards)
{
    // Set before the rows are filled, because cardChoice shares the certificatesChanged signal
    // sent from there.
    m_cards = true;
    set_certificates(cards);
}

void SmartcardCertSelectInteraction_Qml::setSelectedIndex(int index)
{
    // With three rows, 0 to 2 are kept while 3 or -5 becomes -1. Doing this before the comparison
    // keeps repeated invalid indexes from signalling again.
    if (index < 0 || index >= m_rows.size())
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    emit selectedIndexChanged();
}

void SmartcardCertSelectInteraction_Qml::show_interaction()
{
    if (!loadPage())
        return;
    // Each load makes a new item, so its signals have to be connected again every time.
    connectPage(SIGNAL(next()), SLOT(onNext()));
    connectPage(SIGNAL(previous()), SLOT(onPrevious()));
}
