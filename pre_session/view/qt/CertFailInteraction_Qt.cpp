/*
 * Builds the dialog for a certificate that failed verification, almost wholly in the constructor.
 * can_continue chooses between two forms: a warning with Cancel and an insecure connect, or an
 * error with OK alone. The reason text passes through capitalised, which translates it piece by
 * piece before it is shown. The certificate and the title are kept after construction because the
 * certificate button opens a nested details dialog from them.
 */
#include "pre_session/view/qt/CertFailInteraction_Qt.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>

#include "pre_session/view/qt/CertViewInteraction_Qt.h"
#include "pre_session/view/qt/DialogBanner.h"
#include "ui_cert_fail_interaction.h"

namespace
{
// The reasons the verifier gives: OpenSSL's texts and the client's own, each
// shown in the user's language. Several reasons come joined by "; ".
const char* const kReasons[] = {
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "self-signed certificate"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "self-signed certificate in certificate chain"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate has expired"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate is not yet valid"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "unable to get local issuer certificate"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "unable to get issuer certificate"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "unable to verify the first certificate"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate signature failure"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate revoked"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "hostname mismatch"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "invalid CA certificate"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate not trusted"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate rejected"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "unsuitable certificate purpose"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "path length constraint exceeded"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "certificate chain too long"),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt", "the host name on the certificate is invalid or does not match."),
    QT_TRANSLATE_NOOP("CertFailInteraction_Qt",
                      "the certificate is unverifiable and differs from the earlier unverifiable certificate."),
};

// The verifier's reasons are sentences that begin in lower case.
QString capitalised(const std::string& text)
{
    // Each reason is looked up by itself and must match a known text exactly, including case and a
    // final full stop. A reason not in the table stays as it came.
    QStringList parts = QString::fromStdString(text).split(QStringLiteral("; "));
    for (QString& part : parts)
        for (const char* known : kReasons)
            if (part == QLatin1String(known))
                part = QCoreApplication::translate("CertFailInteraction_Qt", known);
    QString result = parts.join(QStringLiteral("; "));
    // Raised only after the lookup, which is case-sensitive, and only at the very start:
    // untranslated, "certificate has expired; hostname mismatch" becomes "Certificate has expired;
    // hostname mismatch". An empty reason has no first character to raise.
    if (!result.isEmpty())
        result[0] = result[0].toUpper();
    return result;
}
}  // namespace

CertFailInteraction_Qt::CertFailInteraction_Qt(bool can_continue, const std::string& reason,
                                               Security::X509CertInfo cert, const std::string& host,
                                               const QString& title)
    : m_ui(std::make_unique<Ui::cert_fail_interaction>()), m_cert(std::move(cert)), m_title(title)
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    // Needs the picture that setupUi put into the label.
    span_dialog_banner(*m_ui->lblHeaderImage);
    // The host and the reason come from outside: shown, never interpreted.
    m_ui->lblDetailedInfo->setTextFormat(Qt::PlainText);
    m_ui->lblErrorMessage->setTextFormat(Qt::PlainText);
    m_ui->lblDetailedInfo->setText(capitalised(reason));
    connect(m_ui->btnShowCertificate, &QPushButton::clicked, this,
            &CertFailInteraction_Qt::show_certificate_button_clicked_slot);

    QDialogButtonBox& box = *m_ui->buttonBox;
    if (can_continue)
    {
        // In the English texts Cancel answers to Alt+C and the insecure choice to Alt+N, so the
        // two do not share a key.
        QPushButton* cancel =
            box.addButton(QCoreApplication::translate("CertFailInteraction_Qt", "&Cancel"), QDialogButtonBox::RejectRole);
        QPushButton* insecure = box.addButton(
            QCoreApplication::translate("CertFailInteraction_Qt", " Co&nnect Insecurely "), QDialogButtonBox::AcceptRole);
        // An auto-default button answers Return while it has the focus; otherwise the default
        // button does. Both can therefore be reached by keyboard, but Return means Cancel until
        // the user moves to the other button.
        insecure->setAutoDefault(true);
        insecure->setDefault(false);
        cancel->setAutoDefault(true);
        cancel->setDefault(true);
        // The host goes in after the translation, since the lookup needs the sentence with %1
        // still in it.
        m_ui->lblErrorMessage->setText(
            QCoreApplication::translate("CertFailInteraction_Qt",
                                        "Cannot verify your connection to %1. Contact your administrator and ask "
                                        "if this server can be trusted. See below for more detail:")
                .arg(QString::fromStdString(host)));
        m_ui->lblErrorImage->setPixmap(QPixmap(QStringLiteral(":/bitmaps/bitmaps/warning48x48.png")));
    }
    else
    {
        // OK is not made the default explicitly, so the focus loop below accepts it on
        // can_continue being false.
        box.setStandardButtons(QDialogButtonBox::Ok);
        m_ui->lblErrorMessage->setText(
            QCoreApplication::translate("CertFailInteraction_Qt",
                                        "Failed to connect to the Connection Server. The server provided an "
                                        "invalid certificate. See below for more detail:"));
        m_ui->lblErrorImage->setPixmap(QPixmap(QStringLiteral(":/bitmaps/bitmaps/error.png")));
    }
    // Comes after the texts and buttons, whose sizes decide how large the dialog has to be.
    adjustSize();
    // The focus sits on the default button, so that Return never connects
    // insecurely by accident.
    for (QAbstractButton* button : box.buttons())
        if (auto* push = qobject_cast<QPushButton*>(button); push && (push->isDefault() || !can_continue))
            push->setFocus(Qt::OtherFocusReason);
}

CertFailInteraction_Qt::~CertFailInteraction_Qt() = default;

// Runs the details modally and returns when they are closed. They receive a copy of the
// certificate, so the button can be used again.
void CertFailInteraction_Qt::show_certificate_button_clicked_slot()
{
    CertViewInteraction_Qt details(m_cert, m_title);
    // The constructor has already fitted the window to its contents; this freezes that size.
    details.setFixedSize(details.size());
    details.exec();
}
