#pragma once

#include <string>
#include <vector>

#include <QVariantList>

#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/qml/QmlPage.h"

// The certificate page: which of the card's certificates signs in, one row a
// certificate with its holder, subject, issuer and end of validity. The card's texts
// are shown as plain text, as the card gave them.
class SmartcardCertSelectInteraction_Qml : public QmlPage, public SmartcardCertSelectInteraction
{
    Q_OBJECT
    // One map a row: subject, issuer, validUntil, holder, fingerprint.
    Q_PROPERTY(QVariantList certificates READ certificates NOTIFY certificatesChanged)
    Q_PROPERTY(QString cardLabel READ cardLabel NOTIFY cardLabelChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    // The rows are cards (label and reader), not certificates.
    Q_PROPERTY(bool cardChoice READ cardChoice NOTIFY certificatesChanged)

public:
    SmartcardCertSelectInteraction_Qml();
    ~SmartcardCertSelectInteraction_Qml() override;

    void set_certificates(const std::vector<SmartcardCertificateChoice>& certificates) override;
    void set_card_label(const std::string& label) override;
    void set_cards(const std::vector<SmartcardCertificateChoice>& cards) override;
    bool cardChoice() const { return m_cards; }
    int selected_index() const override { return m_selected; }

    void show_interaction() override;
    void hide_interaction() override {}
    HALV_QML_PAGE_ANSWERS

    const QVariantList& certificates() const { return m_rows; }
    QString cardLabel() const { return m_card_label; }
    int selectedIndex() const { return m_selected; }
    // Outside the rows is no choice (-1).
    void setSelectedIndex(int index);

public slots:
    void onNext() { finishPage(RESULT_NEXT); }
    // Back leaves the card as the widget dialog's Cancel does.
    void onPrevious() { finishPage(RESULT_CANCEL); }

signals:
    void certificatesChanged();
    void cardLabelChanged();
    void selectedIndexChanged();

private:
    QVariantList m_rows;
    QString m_card_label;
    int m_selected = -1;
    bool m_cards = false;
};
