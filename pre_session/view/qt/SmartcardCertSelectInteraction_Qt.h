#pragma once

#include <string>
#include <vector>

#include <QString>

#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/qt/SignInDialog_Qt.h"

class QLabel;
class QPlainTextEdit;
class QTreeWidget;

// Which of the card's certificates signs in, on which card: one row per
// certificate with its holder, subject, issuer and end of validity, and the
// chosen one whole below.
class SmartcardCertSelectInteraction_Qt : public SignInDialog_Qt<SmartcardCertSelectInteraction>
{
public:
    explicit SmartcardCertSelectInteraction_Qt(const QString& title);
    ~SmartcardCertSelectInteraction_Qt() override;

    void set_certificates(const std::vector<SmartcardCertificateChoice>& certificates) override;
    void set_card_label(const std::string& label) override;
    void set_cards(const std::vector<SmartcardCertificateChoice>& cards) override;
    int selected_index() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit_columns();
    void show_details();

    QLabel* m_prompt = nullptr;
    bool m_cards = false;  // the rows are cards, not certificates
    QTreeWidget* m_list;
    QLabel* m_card;
    QPlainTextEdit* m_details;
};
