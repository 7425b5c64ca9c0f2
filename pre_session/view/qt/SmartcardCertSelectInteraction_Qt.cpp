#include "pre_session/view/qt/SmartcardCertSelectInteraction_Qt.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pre_session/view/qt/DialogButtons.h"

SmartcardCertSelectInteraction_Qt::SmartcardCertSelectInteraction_Qt(const QString& title)
    : m_list(new QTreeWidget(this))
{
    setWindowTitle(title);
    setObjectName("smartcard_cert_select_interaction");
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Choose the certificate to sign in with:"), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    m_list->setObjectName("certificates");
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Subject"), QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Issuer"), QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Valid until")});
    m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->setTextElideMode(Qt::ElideMiddle);
    prompt->setBuddy(m_list);
    // A list is not named by the label tied to it: it carries the prompt.
    m_list->setAccessibleName(prompt->text());
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    dialog_buttons::add_ok(*buttons);
    dialog_buttons::add_cancel(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(620, 280);
}

SmartcardCertSelectInteraction_Qt::~SmartcardCertSelectInteraction_Qt() = default;

void SmartcardCertSelectInteraction_Qt::set_certificates(const std::vector<SmartcardCertificateChoice>& certificates)
{
    m_list->clear();
    for (const SmartcardCertificateChoice& certificate : certificates)
    {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, QString::fromStdString(certificate.subject));
        row->setText(1, QString::fromStdString(certificate.issuer));
        row->setText(2, QString::fromStdString(certificate.valid_until));
    }
    for (int column = 0; column < 3; ++column)
        m_list->resizeColumnToContents(column);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

int SmartcardCertSelectInteraction_Qt::selected_index() const
{
    QTreeWidgetItem* current = m_list->currentItem();
    return current ? m_list->indexOfTopLevelItem(current) : -1;
}
