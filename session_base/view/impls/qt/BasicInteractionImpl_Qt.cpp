/*
 * Keeps the state the widget dialogs share: the finished mark, the frame-close flag and the
 * recorded security level. An answer by button or Escape reaches finished() through QDialog's
 * signal, a close through the frame passes closeEvent() first, and quitAndClose() sets both flags
 * itself. result_interaction() then turns the flags and the dialog's result into an Interaction
 * result. The security indicator is independent of this: a derived dialog hands over its two
 * labels, and set_security_indicator() fills them from a fixed table.
 */
#include "session_base/view/impls/qt/BasicInteractionImpl_Qt.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QWindow>

#include "session_base/log/InternalError.h"

namespace
{
struct IndicatorRow
{
    const char* icon;
    bool verified;
    const char* tooltip;
};

// The level is the index into the table, so the rows must stay in the order of LEVEL_ERROR,
// LEVEL_ALERT and LEVEL_GOOD. Outside 0 to 2 the answer is null, which callers must check.
const IndicatorRow* indicatorRow(int level)
{
    static const IndicatorRow rows[] = {
        {":/bitmaps/bitmaps/security_error.png", false,
         QT_TRANSLATE_NOOP("QWidget", "The identity of this server was not verified.")},
        {":/bitmaps/bitmaps/security_alert.png", false,
         QT_TRANSLATE_NOOP("QWidget",
                           "You have chosen to trust this server, but its identity cannot be verified.")},
        {":/bitmaps/bitmaps/security_good.png", true,
         QT_TRANSLATE_NOOP("QWidget", "The identity of this server has been verified.")},
    };
    if (level < 0 || level > 2)
        return nullptr;
    return &rows[level];
}

// The scheme in red (struck through) or green, in shades that keep 4.5:1 or
// more against the dialog's background, a light or a dark one.
QString schemeMarkup(bool verified, const QPalette& palette)
{
    // Judged by the window colour's lightness from 0 to 1: a background of 0.2 counts as dark and
    // gets the light shades, one of 0.9 the deep ones.
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    if (verified)
        return QStringLiteral("<font color=\"%1\">https</font>://").arg(dark ? "#8fe08f" : "#006400");
    return QStringLiteral("<font color=\"%1\"><s>https</s></font>://").arg(dark ? "#ff8a8a" : "#c00000");
}
}  // namespace

BasicInteractionImpl_Qt::BasicInteractionImpl_Qt() : QDialog(nullptr)
{
    // Framed on every platform: most window managers cannot move a frameless dialog.
    connect(this, &QDialog::finished, this, &BasicInteractionImpl_Qt::finished);
}

// The labels stay the property of the derived dialog; both must be set before an indicator can
// show.
void BasicInteractionImpl_Qt::setSecurityIndicatorLabels(QLabel* icon_label, QLabel* address_label)
{
    m_icon_label = icon_label;
    m_address_label = address_label;
}

void BasicInteractionImpl_Qt::set_security_indicator(int level, const std::string& address)
{
    if (m_icon_label == nullptr || m_address_label == nullptr)
        return;
    m_security_level = level;
    const IndicatorRow* row = indicatorRow(level);
    if (row == nullptr)
        return;
    // The address comes from the user or a saved file: shown, never interpreted.
    // The label draws the scheme itself, so one the user typed is not shown twice.
    QString shown = QString::fromStdString(address);
    if (shown.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        shown.remove(0, 8);
    // The label is switched to rich text below, so a "<" in the address has to arrive as "&lt;" or
    // it would be read as markup.
    const QString escaped = shown.toHtmlEscaped();
    const QString tooltip = QCoreApplication::translate("QWidget", row->tooltip);
    m_icon_label->setPixmap(QPixmap(QString::fromLatin1(row->icon)));
    m_address_label->setTextFormat(Qt::RichText);
    m_address_label->setText(schemeMarkup(row->verified, m_address_label->palette()) + escaped);
    m_icon_label->setToolTip(tooltip);
    m_address_label->setToolTip(tooltip);
}

std::string BasicInteractionImpl_Qt::security_address_text() const
{
    return m_address_label ? m_address_label->text().toStdString() : std::string();
}

Interaction::EResultType BasicInteractionImpl_Qt::result_interaction() const
{
    // Tested first, because a frame close also rejects the dialog and would otherwise read as
    // RESULT_CANCEL.
    if (m_closed_by_frame)
        return Interaction::RESULT_QUIT;
    switch (result())
    {
    case QDialog::Rejected:
        return Interaction::RESULT_CANCEL;
    case QDialog::Accepted:
        return Interaction::RESULT_NEXT;
    default:
        internal_error("result_interaction", __LINE__, InternalErrorCause::OwnCode);
        return Interaction::RESULT_NONE;
    }
}

void BasicInteractionImpl_Qt::setTransientParentWindow(QWidget* window)
{
    if (window == nullptr || window == this)
        return;
    // winId() forces the native window to exist; before that windowHandle() is null and no
    // transient parent could be set.
    winId();
    window->winId();
    if (windowHandle() != nullptr)
        windowHandle()->setTransientParent(window->windowHandle());
}

void BasicInteractionImpl_Qt::setFinishedMark(bool finished)
{
    m_finished = finished;
    if (!finished)
        m_closed_by_frame = false;
}

void BasicInteractionImpl_Qt::quitAndClose()
{
    if (!isVisible())
        return;
    m_closed_by_frame = true;
    // hide() does not emit QDialog's finished signal, so the mark is set by hand.
    m_finished = true;
    hide();
}

void BasicInteractionImpl_Qt::closeEvent(QCloseEvent* event)
{
    // Only the window system's close counts; close() from code is not the user's.
    if (m_on_frame_close && event->spontaneous() && isVisible())
    {
        // Set before the handler runs, so that a handler asking for the result already gets
        // RESULT_QUIT. The base call below then rejects the dialog, which sets the finished mark.
        m_closed_by_frame = true;
        m_on_frame_close();
    }
    QDialog::closeEvent(event);
}

void BasicInteractionImpl_Qt::finished(int)
{
    m_finished = true;
}
