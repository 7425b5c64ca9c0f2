/*
 * Shows one message in a fixed-size box that fits it. Every text goes through setMsg(), which
 * picks title and icon by type, puts the plain form of the text in the label, gives the untouched
 * original to the copy helper and then has fitToText() lay out the form again. setOptions() can
 * change the look afterwards without touching text or size. The Interaction methods forward to the
 * dialog base, which holds the finished mark and the result.
 */
#include "session_base/view/impls/qt/ErrorInteraction_Qt.h"

#include "session_base/view/impls/qt/PeerTextCopy.h"
#include "session_base/view/peer_text.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <limits>

#include "ui_error_interaction.h"

namespace
{
// The form's own measures: the text beside the icon, never narrower than the
// form made it.
constexpr int kEdge = 10;
constexpr int kTextLeft = 70;
constexpr int kTextTop = 20;
// The lower limit of the text width, so short messages share one box width: 70 + 321 + 10 = 401
// pixels.
constexpr int kFormTextWidth = 321;
constexpr int kIconBottom = 61;
constexpr int kGapAboveButtons = 16;
constexpr int kButtonsHeight = 32;
constexpr int kBottomEdge = 8;
// Longer lines read poorly: a wider text wraps. A taller one scrolls, so the
// box stays on the screen whatever a peer sends.
constexpr int kWidestLineInChars = 60;
// Counted in line spacings: at 16 pixels a line, text higher than 320 pixels scrolls.
constexpr int kTallestTextInLines = 20;
}  // namespace

ErrorInteraction_Qt::ErrorInteraction_Qt(const QString& title, const std::string& text)
    : m_ui(std::make_unique<Ui::error_interactionClass>()), m_title(title)
{
    m_ui->setupUi(this);
    m_textArea = new QScrollArea(this);
    m_textArea->setObjectName(QStringLiteral("messageArea"));
    m_textArea->setFrameShape(QFrame::NoFrame);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setWidgetResizable(true);
    // The scroll area becomes the label's parent and resizes it from here on; fitToText()
    // therefore places the area, not the label.
    m_textArea->setWidget(m_ui->lblErrorMessage);
    // Must exist before setMsg() runs below, which hands it the original text.
    m_copy = new PeerTextCopy(*m_ui->lblErrorMessage);
    // Neither the area nor the text paints a background: the dialog's shows
    // through, whatever a style sheet gives it.
    m_textArea->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget { background: transparent; }"));
    m_textArea->viewport()->setAutoFillBackground(false);
    m_ui->lblErrorMessage->setAutoFillBackground(false);
    setMsg(text, ERROR_TYPE_ERROR);
}

// The box is as large as its text needs: a one-line message leaves no empty
// form below it, a long one wraps at a readable width.
void ErrorInteraction_Qt::fitToText()
{
    QLabel& label = *m_ui->lblErrorMessage;
    const QFontMetrics metrics(label.font());
    const int margins = label.contentsMargins().left() + label.contentsMargins().right() + 2 * label.margin();
    // With characters 7 pixels wide on average the limit is 420; with 5 it would be 300, so the
    // form's 321 applies.
    const int widest = std::max(kFormTextWidth, metrics.averageCharWidth() * kWidestLineInChars);
    // Measured as the label lays its text out, wrapped at the widest width.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, widest - margins, std::numeric_limits<int>::max() / 2),
                                               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label.text());
    // The measured width leaves out the margins taken off above, so they are added back, with one
    // pixel to spare. A text measured at 100 pixels still gets 321.
    const int width = std::clamp(wrapped.width() + margins + 1, kFormTextWidth, widest);
    const int height = label.heightForWidth(width);
    const int tallest = metrics.lineSpacing() * kTallestTextInLines;
    const bool scrolls = height > tallest;
    // Decided here rather than left to the area, because the bar's width has to be added to the
    // area's; otherwise it would narrow the text, which would wrap into more lines than were
    // measured.
    m_textArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int areaWidth = width + (scrolls ? m_textArea->verticalScrollBar()->sizeHint().width() : 0);
    const int areaHeight = std::min(height, tallest);
    m_textArea->setGeometry(kTextLeft, kTextTop, areaWidth, areaHeight);

    // The buttons go below the lower of text and icon. One line of 16 pixels ends at 36, above the
    // icon's 61, so they start at 61 + 16 = 77 and the box is 77 + 32 + 8 = 117 high.
    const int buttonsTop = std::max(kTextTop + areaHeight, kIconBottom) + kGapAboveButtons;
    const int boxWidth = kTextLeft + areaWidth + kEdge;
    m_ui->buttonBox->setGeometry(kEdge, buttonsTop, boxWidth - 2 * kEdge, kButtonsHeight);
    setFixedSize(boxWidth, buttonsTop + kButtonsHeight + kBottomEdge);
}

ErrorInteraction_Qt::~ErrorInteraction_Qt() = default;

// Rebuilds the whole title from m_title, so repeated calls replace the word instead of adding
// another.
void ErrorInteraction_Qt::applyLook(Look look)
{
    const char* word = "Error";
    const char* icon = ":/bitmaps/bitmaps/error.png";
    if (look == Look::Info)
    {
        word = QT_TRANSLATE_NOOP("BasicInteractionImpl_Qt", "Info");
        icon = ":/bitmaps/bitmaps/info.png";
    }
    else if (look == Look::Warning)
    {
        word = QT_TRANSLATE_NOOP("BasicInteractionImpl_Qt", "Alert");
        icon = ":/bitmaps/bitmaps/warning48x48.png";
    }
    else
    {
        word = QT_TRANSLATE_NOOP("BasicInteractionImpl_Qt", "Error");
    }
    setWindowTitle(m_title + QStringLiteral(" - ") + QCoreApplication::translate("BasicInteractionImpl_Qt", word));
    m_ui->lblImage->setPixmap(QPixmap(QString::fromLatin1(icon)));
}

void ErrorInteraction_Qt::setMsg(const std::string& text, ErrorInteraction::ErrorType type)
{
    switch (type)
    {
    case ERROR_TYPE_INFO:
        applyLook(Look::Info);
        break;
    case ERROR_TYPE_WARNING:
        applyLook(Look::Warning);
        break;
    default:
        applyLook(Look::Error);
        break;
    }
    const QString original = QString::fromStdString(text);
    m_ui->lblErrorMessage->setText(plain_peer_text(original));
    // The label may now hold added characters; the helper needs the original to put the peer's own
    // text on the clipboard.
    m_copy->setOriginal(original);
    // Last, since it measures the text the label holds by now.
    fitToText();
}

void ErrorInteraction_Qt::setOptions(unsigned options)
{
    // Only the two lowest bits count. 1 and 2 select a look; 0 and 3 keep the one setMsg() chose.
    switch (options & 3u)
    {
    case 1:
        applyLook(Look::Info);
        break;
    case 2:
        applyLook(Look::Warning);
        break;
    default:
        break;
    }
}

void ErrorInteraction_Qt::setErrorMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_ERROR);
}

void ErrorInteraction_Qt::setInfoMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_INFO);
}

void ErrorInteraction_Qt::setWarningMsg(const std::string& text)
{
    setMsg(text, ERROR_TYPE_WARNING);
}

void ErrorInteraction_Qt::show_interaction()
{
    show();
}

void ErrorInteraction_Qt::hide_interaction()
{
    hide();
}

Interaction::EResultType ErrorInteraction_Qt::result_interaction() const
{
    // The qualified name is needed: both bases declare this method, and an unqualified call would
    // come back here.
    return BasicInteractionImpl_Qt::result_interaction();
}

bool ErrorInteraction_Qt::isFinished() const
{
    return finishedMark();
}

void ErrorInteraction_Qt::setFinished(bool finished)
{
    setFinishedMark(finished);
}

// The text as displayed, after plain_peer_text(), which can differ from what was passed to
// setMsg().
QString ErrorInteraction_Qt::messageText() const
{
    return m_ui->lblErrorMessage->text();
}
