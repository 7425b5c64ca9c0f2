#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>

class QLabel;

// Text copied from a selectable label that shows a peer's plain text is the
// peer's own text: the zero-width spaces plain_peer_text adds so that long
// runs wrap stay on screen and out of the clipboard, for Ctrl+C, the
// context menu's Copy and the selection a mouse leaves.
class PeerTextCopy : public QObject
{
public:
    // Watches `label`, which owns it.
    explicit PeerTextCopy(QLabel& label);

    // The peer's text the label now shows as plain_peer_text(original).
    void setOriginal(const QString& original) { m_original = original; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void copy(QClipboard::Mode mode) const;
    void showMenu(const QPoint& at);

    QLabel& m_label;
    QString m_original;
};
