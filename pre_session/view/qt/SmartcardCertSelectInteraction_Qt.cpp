#include "pre_session/view/qt/SmartcardCertSelectInteraction_Qt.h"

#include <QAbstractItemDelegate>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextOption>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "pre_session/view/qt/DialogBanner.h"
#include "pre_session/view/qt/DialogButtons.h"

namespace
{
enum Column
{
    kHolder,
    kSubject,
    kIssuer,
    kValidUntil,
    kColumns
};
// Whom a row names, with its fingerprint where rows would read alike.
QString holder_text(const SmartcardCertificateChoice& certificate)
{
    const QString name = QString::fromStdString(certificate.holder.empty() ? certificate.subject : certificate.holder);
    return certificate.fingerprint.empty()
               ? name
               : name + QStringLiteral(" (SHA-256 ") + QString::fromStdString(certificate.fingerprint) + ")";
}

// What a cell needs to be drawn whole, as the list's own delegate measures it.
int cell_width(const QTreeWidget& list, QTreeWidgetItem* row, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    option.textElideMode = list.textElideMode();
    return list.itemDelegate()->sizeHint(option, list.indexFromItem(row, column)).width();
}
}  // namespace

SmartcardCertSelectInteraction_Qt::SmartcardCertSelectInteraction_Qt(const QString& title)
    : m_list(new QTreeWidget(this)), m_card(new QLabel(this)), m_details(new QPlainTextEdit(this))
{
    setWindowTitle(title);
    setObjectName("smartcard_cert_select_interaction");
    // The header band of every sign-in dialog, across its whole width.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* header = new QLabel(this);
    header->setPixmap(QPixmap(":/bitmaps/bitmaps/Dialog header.png"));
    span_dialog_banner(*header);
    outer->addWidget(header);
    auto* layout = new QVBoxLayout();
    outer->addLayout(layout);
    auto* prompt = new QLabel(QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Choose the certificate to sign in with:"), this);
    m_prompt = prompt;
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    // The card's label as the card gives it: plain text.
    m_card->setObjectName("cardLabel");
    m_card->setTextFormat(Qt::PlainText);
    m_card->setWordWrap(true);
    m_card->hide();
    layout->addWidget(m_card);
    m_list->setObjectName("certificates");
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(kColumns);
    m_list->setHeaderLabels({QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Holder"),
                             QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Subject"), QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Issuer"), QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Valid until")});
    // Every column within the list's width: the subject takes what holder,
    // issuer and end of validity leave, so nothing needs scrolling sideways.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(kHolder, QHeaderView::Interactive);
    m_list->header()->setSectionResizeMode(kSubject, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(kIssuer, QHeaderView::Interactive);
    m_list->header()->setSectionResizeMode(kValidUntil, QHeaderView::ResizeToContents);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideMiddle);
    prompt->setBuddy(m_list);
    // A list is not named by the label tied to it: it carries the prompt.
    m_list->setAccessibleName(prompt->text());
    layout->addWidget(m_list, 1);
    // The chosen certificate whole, wrapped anywhere a line is full; the text
    // stays as it is for selecting and copying.
    m_details->setObjectName("chosenDetails");
    m_details->setReadOnly(true);
    m_details->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_details->setFixedHeight(m_details->fontMetrics().lineSpacing() * 4 + 2 * m_details->frameWidth() + 8);
    // No label stands above the box: a screen reader still says what it holds.
    m_details->setAccessibleName(QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Chosen certificate"));
    layout->addWidget(m_details);
    auto* buttons = new QDialogButtonBox(this);
    dialog_buttons::add_ok(*buttons);
    dialog_buttons::add_cancel(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { show_details(); });
    layout->addWidget(buttons);
    m_list->viewport()->installEventFilter(this);
    // Room for a whole issuer beside the subject where the screen has it.
    const int screen_width = screen() ? screen()->availableGeometry().width() : 1024;
    resize(std::max(620, std::min(980, screen_width * 9 / 10)), 440);
}

SmartcardCertSelectInteraction_Qt::~SmartcardCertSelectInteraction_Qt() = default;

void SmartcardCertSelectInteraction_Qt::set_certificates(const std::vector<SmartcardCertificateChoice>& certificates)
{
    m_list->clear();
    for (const SmartcardCertificateChoice& certificate : certificates)
    {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(kHolder, holder_text(certificate));
        row->setText(kSubject, QString::fromStdString(certificate.subject));
        row->setText(kIssuer, QString::fromStdString(certificate.issuer));
        row->setText(kValidUntil, QString::fromStdString(certificate.valid_until));
        for (int column = 0; column < kColumns; ++column)
            row->setToolTip(column, row->text(column));
    }
    fit_columns();
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    show_details();
}

// Several cards are present: the same list offers them, by label and reader.
void SmartcardCertSelectInteraction_Qt::set_cards(const std::vector<SmartcardCertificateChoice>& cards)
{
    m_cards = true;
    m_prompt->setText(QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Choose the smart card to sign in with:"));
    m_list->setAccessibleName(m_prompt->text());
    m_list->setObjectName("cards");
    // A card has no holder: its label stands in the second column.
    m_list->setHeaderLabels({QString(), QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Card"),
                             QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Reader"), QString()});
    m_list->setColumnHidden(kHolder, true);
    m_list->setColumnHidden(kValidUntil, true);
    m_details->hide();
    set_certificates(cards);
}

int SmartcardCertSelectInteraction_Qt::selected_index() const
{
    QTreeWidgetItem* current = m_list->currentItem();
    return current ? m_list->indexOfTopLevelItem(current) : -1;
}

bool SmartcardCertSelectInteraction_Qt::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fit_columns();
    return SignInDialog_Qt<SmartcardCertSelectInteraction>::eventFilter(watched, event);
}

void SmartcardCertSelectInteraction_Qt::set_card_label(const std::string& label)
{
    m_card->setText(QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Smart card: %1")
                        .arg(QString::fromStdString(label)));
    m_card->setVisible(!label.empty());
}

// The holder whole (a name past most of the list is cut, not the list),
// then the issuer whole where it fits beside the end of validity, but never
// so wide that the subject has no room left.
void SmartcardCertSelectInteraction_Qt::fit_columns()
{
    QHeaderView& header = *m_list->header();
    const int room = m_list->viewport()->width() - header.sectionSize(kValidUntil);
    const bool with_holder = !m_list->isColumnHidden(kHolder);
    int holder = header.sectionSizeHint(kHolder);
    int issuer = header.sectionSizeHint(kIssuer);
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
    {
        holder = std::max(holder, cell_width(*m_list, m_list->topLevelItem(row), kHolder));
        issuer = std::max(issuer, cell_width(*m_list, m_list->topLevelItem(row), kIssuer));
    }
    holder = with_holder ? std::max(0, std::min(holder, room * 70 / 100)) : 0;
    header.resizeSection(kHolder, holder);
    header.resizeSection(kIssuer, std::max(0, std::min(issuer, (room - holder) * 60 / 100)));
}

void SmartcardCertSelectInteraction_Qt::show_details()
{
    QTreeWidgetItem* current = m_list->currentItem();
    if (!current || m_cards)
    {
        m_details->clear();
        return;
    }
    const QString holder = QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Holder: %1");
    const QString subject = QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Subject: %1");
    const QString issuer = QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Issuer: %1");
    const QString end = QCoreApplication::translate("SmartcardCertSelectInteraction_Qt", "Valid until: %1");
    m_details->setPlainText(holder.arg(current->text(kHolder)) + "\n" + subject.arg(current->text(kSubject)) + "\n" + issuer.arg(current->text(kIssuer)) + "\n" +
                            end.arg(current->text(kValidUntil)));
}
