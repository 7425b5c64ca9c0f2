/*
 * Filters the events of one label so that a copy yields the original text instead of the displayed
 * one. The copy key and the context menu are answered here and kept from the label; mouse events
 * pass through, and their selection is replaced afterwards. All three ways end in copy(), which
 * depends on setOriginal() matching the label's current text.
 */
#include "session_base/view/impls/qt/PeerTextCopy.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include "session_base/view/peer_text.h"

// The label is also the QObject parent, so the filter is deleted with it and the reference holds
// as long as it is needed.
PeerTextCopy::PeerTextCopy(QLabel& label) : QObject(&label), m_label(label)
{
    label.installEventFilter(this);
}

bool PeerTextCopy::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_label)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && m_label.hasSelectedText()) {
            copy(QClipboard::Clipboard);
            // Stops the event here; passed on, the label would copy its displayed text over this
            // one.
            return true;
        }
        return false;
    case QEvent::ContextMenu:
        showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The label sets the mouse's selection once it has handled the
        // event; the peer's text replaces it right after.
        if (QGuiApplication::clipboard()->supportsSelection())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checked when the queued call runs, not at the click: only then has the label
                    // updated its selection, and a plain click may have cleared it.
                    if (m_label.hasSelectedText())
                        copy(QClipboard::Selection);
                },
                Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

void PeerTextCopy::copy(QClipboard::Mode mode) const
{
    const QString selected = m_label.selectedText();
    // Start and length count characters of the displayed text, so that text is passed along with
    // the original to translate the positions.
    QGuiApplication::clipboard()->setText(
        copied_peer_text(m_original, m_label.text(), m_label.selectionStart(), selected.size()), mode);
}

void PeerTextCopy::showMenu(const QPoint& at)
{
    // The label's own menu, in Qt's own words.
    const char* const context = "QWidgetTextControl";
    QMenu menu;
    QAction* copyAction = menu.addAction(QCoreApplication::translate(context, "&Copy"));
    copyAction->setEnabled(m_label.hasSelectedText());
    connect(copyAction, &QAction::triggered, this, [this] { copy(QClipboard::Clipboard); });
    QAction* all = menu.addAction(QCoreApplication::translate(context, "Select All"));
    connect(all, &QAction::triggered, this, [this] { m_label.setSelection(0, int(m_label.text().size())); });
    // Blocks until the menu closes, so the local menu outlives its actions' use.
    menu.exec(at);
}
