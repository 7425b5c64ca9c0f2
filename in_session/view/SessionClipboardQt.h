#pragma once

#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QMimeData;
class WaylandKeyboardWatch;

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
//
// Another program's copy is shared only while its type list is within
// kMostTypes types and kMostTypeUnits UTF-16 units of names (what Qt holds
// it in); past that it is ignored, and the log says so.
//
// On Wayland the compositor takes a selection only with the serial of an
// input event newer than the last selection anyone set, and refuses others
// without a word. So each content is offered in a check: a sync to the
// compositor before it (every selection event sent earlier is handled
// first), then the selection, then a second sync. A selection event between
// the two is the compositor taking it; none means it was refused. A refused
// content leaves Qt's clipboard to what the compositor holds (so later
// copies of other programs count again) and is offered once more after the
// next key, click or touch in the program's windows, which brings a newer
// serial; a copy another program makes meanwhile replaces it. Without a
// focused window a content waits for that input in the same way.
class SessionClipboardQt : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMostTypes = 256;
    static constexpr qsizetype kMostTypeUnits = 16384;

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

    // The compositor answered the sync sent before or after an offer.
    void answeredBefore();
    void answeredAfter();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Check { none, before, after };

    void clipboardChanged(QClipboard::Mode mode);
    bool withinBound(const QMimeData& content) const;
    void offer();
    void putOnClipboard();
    void refused();
    void watchInput();
    void inputCame();
    void countChange();

    QPointer<QMimeData> m_own;                    // what the last write put on the clipboard
    QPointer<QMimeData> m_seen;                   // another program's content counted last
    QList<QPair<QString, QByteArray>> m_written;  // its content, for a write that joins it
    mutable const QMimeData* m_ignored = nullptr; // the content past the bound last logged
    bool m_waiting = false;                       // m_written is not on the clipboard yet
    bool m_offerAgain = false;                    // a write came while a check was under way
    bool m_offerQueued = false;                   // an input event asked for an offer
    bool m_quiet = false;                         // a change this object makes that is no copy
    bool m_taken = false;                         // a selection event came during the check
    Check m_check = Check::none;
    void* m_syncBefore = nullptr;                 // the check's wl_callbacks
    void* m_syncAfter = nullptr;
    std::unique_ptr<WaylandKeyboardWatch> m_keyboard;
};
