#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMimeData;

// The program's own clipboard (QClipboard), offered to the clipboard channel
// plug-in through halv_desktop_clipboard.h. On Wayland only a program with
// a focused window may read or set the clipboard: Qt's Wayland platform does
// it through the data device of the seat the session window has focus on,
// which the plug-in, a library without a window, cannot. On X11 nothing is
// offered: the plug-in shares the X11 selection itself.
//
// The plug-in calls from its own threads; each call runs on the thread of
// the QGuiApplication (QClipboard's) and the caller waits for its answer,
// or for stop, or for the end of this object, whichever comes first.
class SessionClipboardQt : public QObject
{
    Q_OBJECT

public:
    // An offer for the platform (Qt's platform name), or none.
    static std::unique_ptr<SessionClipboardQt> forPlatform(const QString& platformName);

    SessionClipboardQt();
    ~SessionClipboardQt() override;
    // Calls of the plug-in waiting for this object's thread now.
    static int waitingCalls();

    // The work of the table's calls, on this object's thread.
    int32_t listTypes(QStringList* types) const;
    int32_t readType(const QString& type, uint64_t limit, QByteArray* bytes) const;
    int32_t write(const QList<QPair<QString, QByteArray>>& items, bool join);

private:
    void clipboardChanged(QClipboard::Mode mode);

    QPointer<QMimeData> m_own;                    // what the last write put on the clipboard
    QList<QPair<QString, QByteArray>> m_written;  // its content, for a write that joins it
};
