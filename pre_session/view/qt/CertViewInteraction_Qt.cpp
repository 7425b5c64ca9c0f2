/*
 * Copies the fields of a certificate into the labels of a details dialog, once, in the
 * constructor. Fingerprints are stripped of blanks and regrouped in fours, dates get their format
 * note translated, and the names and serial number are shown as they come. The window is fitted to
 * its contents last.
 */
#include "pre_session/view/qt/CertViewInteraction_Qt.h"

#include <QCoreApplication>

#include <cstring>

#include "pre_session/view/qt/DialogBanner.h"
#include "ui_cert_view_interaction.h"

namespace
{
QString grouped_fingerprint(const std::string& fingerprint)
{
    QString text = QString::fromStdString(fingerprint);
    // Regrouping starts from the bare text, so the incoming spacing does not matter: "AB CD EF 01
    // 23" becomes "ABCD EF01 23 ". Both steps take a non-const reference and therefore need named
    // variables.
    QString bare = CertViewInteraction_Qt::remove_all_spaces(text);
    return CertViewInteraction_Qt::add_spaces(bare, 4);
}
// A date carries the form it is written in, "(DD/MM/YY)" or "(DD/MM/YYYY)":
// that note is the client's own and is shown in the user's language.
QString shown_date(const std::string& text)
{
    QString date = QString::fromStdString(text);
    // The suffixes include the blank before the bracket, which is cut off with the note and put
    // back before the translation. Neither suffix is an ending of the other, so their order does
    // not matter.
    const struct
    {
        const char* suffix;
        const char* shown;
    } forms[] = {
        {" (DD/MM/YYYY)", QT_TRANSLATE_NOOP("CertViewInteraction_Qt", "(DD/MM/YYYY)")},
        {" (DD/MM/YY)", QT_TRANSLATE_NOOP("CertViewInteraction_Qt", "(DD/MM/YY)")},
    };
    for (const auto& form : forms)
        if (date.endsWith(QLatin1String(form.suffix)))
            return date.chopped(int(std::strlen(form.suffix))) + " " +
                   QCoreApplication::translate("CertViewInteraction_Qt", form.shown);
    // A date without a known note is shown unchanged.
    return date;
}
}  // namespace

CertViewInteraction_Qt::CertViewInteraction_Qt(Security::X509CertInfo cert, const QString& title)
    : m_ui(std::make_unique<Ui::cert_view_interaction>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    span_dialog_banner(*m_ui->lblHeaderImage);

    m_ui->lblFingerprintMD5->setText(grouped_fingerprint(cert.md5_fingerprint));
    m_ui->lblFingerprintSHA1->setText(grouped_fingerprint(cert.sha1_fingerprint));

    // The entries refer to the strings inside cert, which lives until the constructor ends; the
    // labels get their own converted text.
    const struct
    {
        QLabel* label;
        const std::string& text;
    } fields[] = {
        {m_ui->lblIssuedToCommonName, cert.issued_to_common_name},
        {m_ui->lblIssuedToOrganization, cert.issued_to_organization},
        {m_ui->lblIssuedToOrganisationalUnit, cert.issued_to_organizational_unit},
        {m_ui->lblIssuedToSerialNumber, cert.serial_number},
        {m_ui->lblIssuedByCommonName, cert.issued_by_common_name},
        {m_ui->lblIssuedByOrganization, cert.issued_by_organization},
        {m_ui->lblIssuedByOrganisationalUnit, cert.issued_by_organizational_unit},
    };
    for (const auto& field : fields)
    {
        // Names in a certificate are the server's words: never markup.
        field.label->setTextFormat(Qt::PlainText);
        field.label->setText(QString::fromStdString(field.text));
    }
    m_ui->lblValidityIssuedOnDate->setTextFormat(Qt::PlainText);
    m_ui->lblValidityIssuedOnDate->setText(shown_date(cert.valid_not_before));
    m_ui->lblValidityExpiresOnDate->setTextFormat(Qt::PlainText);
    m_ui->lblValidityExpiresOnDate->setText(shown_date(cert.valid_not_after));

    m_ui->lblFingerprintMD5->adjustSize();
    m_ui->lblFingerprintSHA1->adjustSize();
    adjustSize();
}

CertViewInteraction_Qt::~CertViewInteraction_Qt() = default;

QString CertViewInteraction_Qt::remove_all_spaces(QString& text)
{
    // Works on a copy, so the caller's text stays as it was. Other white space, such as tabs, is
    // kept.
    QString result = text;
    result.remove(QLatin1Char(' '));
    return result;
}

QString CertViewInteraction_Qt::add_spaces(QString& text, int n)
{
    // A step of zero or less would never bring the loop to the end of the text.
    if (n <= 0)
        return text;
    QString result;
    // The last piece may be shorter: 10 characters with n = 4 give pieces of 4, 4 and 2, and 13
    // characters with the blanks.
    for (qsizetype position = 0; position < text.size(); position += n)
        result += text.mid(position, n) + QLatin1Char(' ');
    return result;
}
