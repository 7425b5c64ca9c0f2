#include "pre_session/view/qt/DisclaimerInteraction_Qt.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>

#include "pre_session/view/qt/DialogBanner.h"
#include "pre_session/view/qt/DialogButtons.h"
#include "session_base/view/peer_text.h"
#include "ui_disclaimer_interaction.h"

DisclaimerInteraction_Qt::DisclaimerInteraction_Qt(const std::string& text, const QString& title)
    : m_ui(std::make_unique<Ui::disclaimer_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title + " - " + QCoreApplication::translate("BasicInteractionImpl_Qt", "Disclaimer"));
    show_peer_text(*m_ui->lblDisclaimerMessage, QString::fromStdString(text));
    fitMessage();

    dialog_buttons::add_cancel(*m_ui->buttonBox);
    QPushButton* ok = dialog_buttons::add_ok(*m_ui->buttonBox);
    ok->setFocus(Qt::OtherFocusReason);

    adjustSize();
    setFixedSize(size());
    span_dialog_banner(*m_ui->lblHeaderImage);
}

DisclaimerInteraction_Qt::~DisclaimerInteraction_Qt() = default;

void DisclaimerInteraction_Qt::fitMessage()
{
    // The text wraps at the box's width and the box scrolls vertically. The
    // box's own rectangle is known from the form; its viewport has no size
    // of its own until the dialog is first shown.
    QLabel& label = *m_ui->lblDisclaimerMessage;
    const int width = m_ui->scrollArea->contentsRect().width() - label.x() -
                      m_ui->scrollArea->verticalScrollBar()->sizeHint().width();
    label.resize(width, label.heightForWidth(width));
    m_ui->scrollAreaWidgetContents->resize(label.x() + label.width(), label.y() + label.height());
}

QString DisclaimerInteraction_Qt::disclaimerText() const
{
    return m_ui->lblDisclaimerMessage->text();
}
