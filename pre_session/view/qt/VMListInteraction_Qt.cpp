/*
 * Shows the broker's desktops as a one-column table and reports which one the user picked and
 * whether to connect or reset it. The table row is the key to everything: ids and reset
 * permissions sit in two vectors filled in the same order as the rows, so the table must not be
 * sorted or changed without them. A selection change leads to updateResetButton(), whose signal
 * enables or disables Reset. A reset finishes the dialog through an override that
 * result_interaction() prefers to the ordinary dialog result and that show_interaction() clears.
 */
#include "pre_session/view/qt/VMListInteraction_Qt.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "session_base/log/InternalError.h"
#include "pre_session/view/qt/DialogBanner.h"
#include "session_base/view/peer_text.h"
#include "ui_vm_list_interaction.h"

VMListInteraction_Qt::VMListInteraction_Qt(const QString& title)
    : m_ui(std::make_unique<Ui::vm_list_interactionClass>())
{
    m_ui->setupUi(this);
    setSecurityIndicatorLabels(m_ui->imgSecurity, m_ui->lblServer);
    setWindowTitle(title);
    span_dialog_banner(*m_ui->label_3);

    QDialogButtonBox& box = *m_ui->buttonBox;
    QPushButton* connect_button =
        box.addButton(QCoreApplication::translate("VMListInteraction_Qt", "Co&nnect"), QDialogButtonBox::AcceptRole);
    // Enter connects to the selected desktop.
    connect_button->setDefault(true);
    QPushButton* cancel =
        box.addButton(QCoreApplication::translate("VMListInteraction_Qt", "&Cancel"), QDialogButtonBox::RejectRole);
    // Push buttons in a QDialog are auto-default: with the focus on it, Cancel would take over
    // Enter from Connect. Reset is set up the same way below.
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    m_reset_button =
        box.addButton(QCoreApplication::translate("VMListInteraction_Qt", "&Reset"), QDialogButtonBox::ActionRole);
    m_reset_button->setAutoDefault(false);
    m_reset_button->setDefault(false);
    // Stays off until a current row is known to allow a reset.
    m_reset_button->setEnabled(false);

    m_ui->desktopList->horizontalHeader()->setStretchLastSection(true);
    // A table is not named by the label tied to it: it carries the caption.
    m_ui->desktopList->setAccessibleName(m_ui->lblCaption->text());
    // Belongs to no layout: set_unlisted_desktops() gives it its place and size.
    m_unlisted_note = new QLabel(this);
    m_unlisted_note->setObjectName(QStringLiteral("lblUnlisted"));
    m_unlisted_note->setTextFormat(Qt::PlainText);
    m_unlisted_note->hide();
    // The button follows the signal, so updateResetButton() never touches it directly and other
    // listeners can use the same answer.
    connect(this, &VMListInteraction_Qt::canResetDesktop, m_reset_button, &QPushButton::setEnabled);
    connect(m_reset_button, &QPushButton::clicked, this, &VMListInteraction_Qt::resetDesktop);
    connect(m_ui->desktopList, &QTableWidget::itemSelectionChanged, this, &VMListInteraction_Qt::updateResetButton);
    connect(m_ui->desktopList, &QTableWidget::cellDoubleClicked, this, &VMListInteraction_Qt::cell_double_clicked_slot);
}

VMListInteraction_Qt::~VMListInteraction_Qt() = default;

void VMListInteraction_Qt::show_interaction()
{
    // A reset in an earlier showing left its override behind; without this line the next showing
    // would report that reset again, whatever the user chose.
    m_result_override = RESULT_NONE;
    SignInDialog_Qt<VmListInteraction>::show_interaction();
}

Interaction::EResultType VMListInteraction_Qt::result_interaction() const
{
    // Closing the window by its frame comes first, so it counts as quitting even when a reset
    // override is set.
    if (closedByFrame())
        return RESULT_QUIT;
    if (m_result_override != RESULT_NONE)
        return m_result_override;
    return BasicInteractionImpl_Qt::result_interaction();
}

void VMListInteraction_Qt::set_desktop_list(const std::vector<ConnectionBrokerClient::DesktopInfo>& desktops)
{
    QTableWidget& table = *m_ui->desktopList;
    {
        // Clearing a table with a selected row reports a selection change for
        // a row that is about to go; nothing may act on it.
        const QSignalBlocker quiet(table);
        // Rows, ids and flags are emptied together, so a second list does not add to the first and
        // row 0 is again index 0 in both vectors.
        table.clearContents();
        table.setRowCount(0);
        m_desktop_ids.clear();
        m_reset_flags.clear();
        table.setColumnCount(1);
        table.setRowCount(static_cast<int>(desktops.size()));
        int row = 0;
        for (const ConnectionBrokerClient::DesktopInfo& desktop : desktops)
        {
            const QString name = QString::fromStdString(desktop.name);
            auto* cell = new QTableWidgetItem(shown_peer_name(name));
            // The cell shows what shown_peer_name() makes of the name; the name as the broker sent
            // it is kept beside it for code that needs the original.
            cell->setData(Qt::UserRole, name);
            table.setItem(row++, 0, cell);
            // Pushed in row order, one entry per row: desktop_id() and updateResetButton() index
            // these vectors with the table's current row.
            m_desktop_ids.push_back(desktop.id);
            m_reset_flags.push_back(desktop.reset_allowed);
        }
        if (!desktops.empty())
            table.setCurrentCell(0, 0);
    }
    // The blocker also silenced the selection of row 0, so the button is brought up to date by
    // hand. For an empty list this turns it off.
    updateResetButton();
    table.setFocus(Qt::OtherFocusReason);
}

void VMListInteraction_Qt::set_unlisted_desktops(size_t unlisted)
{
    // The list's lower edge makes room for the note while it shows.
    QTableWidget& table = *m_ui->desktopList;
    const QRect full = m_ui->line->geometry();
    const int note_height = 22;
    QRect list = table.geometry();
    // Measured from the separator line, not from the list's present edge, so repeated calls do not
    // shrink the list further. With the separator at 300 the list ends at 294; with a note it ends
    // at 270, and the note fills 273 to 294.
    list.setBottom(full.top() - 6 - (unlisted > 0 ? note_height + 2 : 0));
    table.setGeometry(list);
    m_unlisted_note->setGeometry(list.left(), list.bottom() + 3, list.width(), note_height);
    // The total assumes that the table holds exactly kMaxListedDesktops rows whenever some are
    // left out: if the limit were 100 and 5 were unlisted, it would read "first 100 of 105".
    m_unlisted_note->setText(unlisted > 0 ? QCoreApplication::translate("VMListInteraction_Qt",
                                                                         "Only the first %1 of %2 desktops are shown.")
                                                .arg(kMaxListedDesktops)
                                                .arg(kMaxListedDesktops + unlisted)
                                          : QString());
    m_unlisted_note->setVisible(unlisted > 0);
}

std::string VMListInteraction_Qt::desktop_id()
{
    const int row = m_ui->desktopList->currentRow();
    // currentRow() is -1 when nothing is current, as with an empty list. That is reported as an
    // internal error and answered with an empty id.
    if (row < 0 || row >= static_cast<int>(m_desktop_ids.size()))
    {
        internal_error("desktop_id", __LINE__, InternalErrorCause::OwnCode);
        return std::string();
    }
    return m_desktop_ids[static_cast<size_t>(row)];
}

std::string VMListInteraction_Qt::getSelectedCell()
{
    const QTableWidgetItem* cell = m_ui->desktopList->currentItem();
    // Gives the text as displayed, which can differ from the broker's name kept under
    // Qt::UserRole; desktop_id() is what identifies the desktop.
    return cell ? cell->text().toStdString() : std::string();
}

void VMListInteraction_Qt::updateResetButton()
{
    // Having no current row is ordinary here, unlike in desktop_id(): it simply means that nothing
    // can be reset.
    const int row = m_ui->desktopList->currentRow();
    const bool inside = row >= 0 && row < static_cast<int>(m_reset_flags.size());
    emit canResetDesktop(inside && m_reset_flags[static_cast<size_t>(row)]);
}

void VMListInteraction_Qt::resetDesktop()
{
    // Set before the finished mark, so whoever sees the dialog finished already reads the reset
    // result. The dialog is neither accepted nor hidden here, and the selected row stays current
    // for desktop_id().
    m_result_override = RESULT_NEW_CONNECTION;
    setFinishedMark(true);
    m_ui->desktopList->setFocus(Qt::OtherFocusReason);
}

void VMListInteraction_Qt::cell_double_clicked_slot(int, int)
{
    // The first press of the double click has already made the row current, so the cell position
    // passed in is not needed.
    accept();
}
