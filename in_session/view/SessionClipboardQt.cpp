#include "in_session/view/SessionClipboardQt.h"

#include "in_session/view/WaylandKeyboardWatch.h"

#include "halv_desktop_clipboard.h"
#include "session_base/log/ClientLog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

namespace
{
// What the plug-in's threads and the clipboard's thread share. It outlives
// every SessionClipboardQt: a plug-in thread may still hold the table when
// the program ends its offer.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    SessionClipboardQt* offer = nullptr;
    bool stopped = false;
    uint64_t changes = 0;
    uint64_t seen = 0;
    int waiting = 0;  // calls waiting for the offer's thread
};

Shared& shared()
{
    static Shared* state = new Shared;  // never destroyed: see above
    return *state;
}

// A call's answer. The work fills the request, never the caller's own
// variables: a caller that stops waiting leaves the work the request.
struct Request {
    bool done = false;
    int32_t result = HALV_DESKTOP_CLIPBOARD_FAILED;
    QStringList types;
    QByteArray bytes;
};

using Work = std::function<int32_t(SessionClipboardQt&, Request&)>;

// Runs the work on the offer's thread and waits for its result; STOPPED once
// the offer is stopped or gone.
int32_t onClipboardThread(const Work& work, Request* answer)
{
    Shared& state = shared();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.stopped || state.offer == nullptr)
        return HALV_DESKTOP_CLIPBOARD_STOPPED;
    if (QThread::currentThread() == state.offer->thread()) {
        SessionClipboardQt* offer = state.offer;
        lock.unlock();
        return work(*offer, *answer);
    }
    auto request = std::make_shared<Request>();
    SessionClipboardQt* offer = state.offer;
    // The offer goes only under the lock, so it is alive while the work is
    // posted; a work still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        offer,
        [request, work, offer] {
            const int32_t result = work(*offer, *request);
            Shared& state = shared();
            std::lock_guard<std::mutex> hold(state.mutex);
            request->done = true;
            request->result = result;
            state.changed.notify_all();
        },
        Qt::QueuedConnection);
    ++state.waiting;
    state.changed.wait(lock, [&] { return request->done || state.stopped || state.offer != offer; });
    --state.waiting;
    if (!request->done)
        return HALV_DESKTOP_CLIPBOARD_STOPPED;
    std::swap(answer->types, request->types);
    std::swap(answer->bytes, request->bytes);
    return request->result;
}

void tableStart(void*)
{
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stopped = false;
    state.seen = state.changes;
}

void tableStop(void*)
{
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.stopped = true;
    state.changed.notify_all();
}

int32_t tableList(void*, halv_desktop_clipboard_sink sink, void* sinkContext)
{
    Request answer;
    const int32_t result = onClipboardThread(
        [](SessionClipboardQt& offer, Request& request) { return offer.listTypes(&request.types); }, &answer);
    if (result != HALV_DESKTOP_CLIPBOARD_OK)
        return result;
    for (const QString& type : answer.types) {
        const QByteArray name = type.toUtf8();
        sink(sinkContext, name.constData(), uint64_t(name.size()));
    }
    return result;
}

int32_t tableRead(void*, const char* type, uint64_t limit, halv_desktop_clipboard_sink sink, void* sinkContext)
{
    if (type == nullptr)
        return HALV_DESKTOP_CLIPBOARD_FAILED;
    const QString name = QString::fromUtf8(type);
    Request answer;
    const int32_t result = onClipboardThread(
        [name, limit](SessionClipboardQt& offer, Request& request) {
            return offer.readType(name, limit, &request.bytes);
        },
        &answer);
    if (result == HALV_DESKTOP_CLIPBOARD_OK)
        sink(sinkContext, answer.bytes.constData(), uint64_t(answer.bytes.size()));
    return result;
}

// The bytes are copied here, on the caller's thread; items that share their
// bytes share one copy.
int32_t tableWrite(void*, const sHALV_DESKTOP_CLIPBOARD_ITEM* items, uint32_t count, int32_t join)
{
    QList<QPair<QString, QByteArray>> copied;
    for (uint32_t i = 0; i < count && items != nullptr; ++i) {
        const sHALV_DESKTOP_CLIPBOARD_ITEM& item = items[i];
        if (item.type == nullptr || item.size > uint64_t(std::numeric_limits<qsizetype>::max()))
            return HALV_DESKTOP_CLIPBOARD_FAILED;
        QByteArray bytes;
        if (i > 0 && item.bytes == items[i - 1].bytes && item.size == items[i - 1].size)
            bytes = copied.back().second;
        else
            bytes = QByteArray(static_cast<const char*>(item.bytes), qsizetype(item.size));
        copied.append({QString::fromUtf8(item.type), bytes});
    }
    Request answer;
    return onClipboardThread(
        [copied, join](SessionClipboardQt& offer, Request&) { return offer.write(copied, join != 0); }, &answer);
}

int32_t tableWaitForChange(void*)
{
    Shared& state = shared();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&] { return state.stopped || state.changes != state.seen; });
    if (state.stopped)
        return 0;
    const uint64_t changes = state.changes - state.seen;
    state.seen = state.changes;
    return changes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(changes);
}

const sHALV_DESKTOP_CLIPBOARD kTable = {
    sizeof(sHALV_DESKTOP_CLIPBOARD), nullptr,   tableStart, tableStop, tableList, tableRead, tableWrite,
    tableWaitForChange,
};

const QMimeData* clipboardContent()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

// Qt's connection to the compositor, on Wayland.
wl_display* waylandDisplay()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

// The syncs are on Qt's default queue, which the GUI thread dispatches in
// the order the compositor sent: the selection events between the two
// answers are those it sent for this offer.
void onBeforeDone(void* data, wl_callback*, uint32_t)
{
    static_cast<SessionClipboardQt*>(data)->answeredBefore();
}

void onAfterDone(void* data, wl_callback*, uint32_t)
{
    static_cast<SessionClipboardQt*>(data)->answeredAfter();
}

const wl_callback_listener kBeforeListener = {onBeforeDone};
const wl_callback_listener kAfterListener = {onAfterDone};

wl_callback* sync(wl_display* display, const wl_callback_listener* listener, void* data)
{
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, listener, data);
    return callback;
}

void destroyCallback(void** callback)
{
    if (*callback)
        wl_callback_destroy(static_cast<wl_callback*>(*callback));
    *callback = nullptr;
}

bool givesASerial(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}
}  // namespace

extern "C" __attribute__((visibility("default"))) const sHALV_DESKTOP_CLIPBOARD* halv_desktop_clipboard()
{
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.offer != nullptr ? &kTable : nullptr;
}

std::unique_ptr<SessionClipboardQt> SessionClipboardQt::forPlatform(const QString& platformName)
{
    if (!platformName.startsWith(QLatin1String("wayland")))
        return nullptr;
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
               "Clipboard: the session window's own clipboard is offered to the clipboard channel (Wayland)");
    return std::make_unique<SessionClipboardQt>();
}

int SessionClipboardQt::waitingCalls()
{
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.waiting;
}

SessionClipboardQt::SessionClipboardQt()
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &SessionClipboardQt::clipboardChanged);
    m_keyboard = WaylandKeyboardWatch::create([this] { inputCame(); });
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.offer = this;
}

SessionClipboardQt::~SessionClipboardQt()
{
    destroyCallback(&m_syncBefore);
    destroyCallback(&m_syncAfter);
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.offer == this)
        state.offer = nullptr;
    state.changed.notify_all();
}

// Only other programs' changes count: what a write put there, and the
// compositor's echo of it, is still this object's content, and so is what
// it sends again as the keyboard returns with nothing done meanwhile.
// Another program's copy ends the wait of a host copy not yet on the
// clipboard.
void SessionClipboardQt::clipboardChanged(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard || m_quiet)
        return;
    if (m_check == Check::after)
        m_taken = true;
    const bool sentAgain = m_keyboard && m_keyboard->takeReturn();
    QMimeData* content = const_cast<QMimeData*>(clipboardContent());
    if (m_own && content == m_own.data())
        return;
    if (sentAgain) {
        m_seen = content;
        return;
    }
    m_waiting = false;
    countChange();
}

void SessionClipboardQt::countChange()
{
    m_seen = const_cast<QMimeData*>(clipboardContent());
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.changes;
    state.changed.notify_all();
}

// Counted in what Qt holds the list in: strings of UTF-16 units.
bool SessionClipboardQt::withinBound(const QMimeData& content) const
{
    const QStringList formats = content.formats();
    qsizetype units = 0;
    for (const QString& format : formats)
        units += format.size();
    if (formats.size() <= kMostTypes && units <= kMostTypeUnits)
        return true;
    if (m_ignored != &content) {
        m_ignored = &content;
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
                   "Clipboard: ignored another program's copy: it offers %lld types in %lld characters of names (at "
                   "most %d types in %lld characters are read)",
                   static_cast<long long>(formats.size()), static_cast<long long>(units), kMostTypes,
                   static_cast<long long>(kMostTypeUnits));
    }
    return false;
}

int32_t SessionClipboardQt::listTypes(QStringList* types) const
{
    const QMimeData* content = clipboardContent();
    if (content != nullptr && withinBound(*content))
        *types = content->formats();
    return HALV_DESKTOP_CLIPBOARD_OK;
}

int32_t SessionClipboardQt::readType(const QString& type, uint64_t limit, QByteArray* bytes) const
{
    const QMimeData* content = clipboardContent();
    if (content == nullptr || !withinBound(*content) || !content->hasFormat(type))
        return HALV_DESKTOP_CLIPBOARD_ABSENT;
    const QByteArray read = content->data(type);
    if (uint64_t(read.size()) > limit)
        return HALV_DESKTOP_CLIPBOARD_TOO_LARGE;
    *bytes = read;
    return HALV_DESKTOP_CLIPBOARD_OK;
}

int32_t SessionClipboardQt::write(const QList<QPair<QString, QByteArray>>& items, bool join)
{
    if (!join)
        m_written.clear();
    m_written.append(items);
    m_waiting = true;
    offer();
    return HALV_DESKTOP_CLIPBOARD_OK;
}

// The sync before, the selection and the sync after go out together; the
// compositor handles one client's requests in a row.
void SessionClipboardQt::offer()
{
    wl_display* display = waylandDisplay();
    if (!display) {
        putOnClipboard();
        m_waiting = false;
        return;
    }
    if (m_check != Check::none) {
        m_offerAgain = true;
        return;
    }
    if (!QGuiApplication::focusWindow()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
                   "Clipboard: the host's copy waits for the next key or click in the session window (no window of "
                   "the program has the keyboard)");
        watchInput();
        return;
    }
    m_check = Check::before;
    m_syncBefore = sync(display, &kBeforeListener, this);
    putOnClipboard();
    m_syncAfter = sync(display, &kAfterListener, this);
    wl_display_flush(display);
}

// An empty write leaves an empty content of ours on the clipboard rather
// than clearing it, so that it is not taken for another program's change.
void SessionClipboardQt::putOnClipboard()
{
    auto* content = new QMimeData;
    for (const auto& item : m_written)
        content->setData(item.first, item.second);
    m_own = content;
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
}

void SessionClipboardQt::answeredBefore()
{
    destroyCallback(&m_syncBefore);
    m_check = Check::after;
    m_taken = false;
}

void SessionClipboardQt::answeredAfter()
{
    destroyCallback(&m_syncAfter);
    m_check = Check::none;
    const bool again = m_offerAgain;
    m_offerAgain = false;
    if (!m_taken && m_waiting) {
        refused();  // a write meanwhile waits too: the serial is the refused one still
        return;
    }
    m_waiting = again;
    if (again)
        offer();
}

// Qt still holds the refused content as the clipboard's; it lets it go
// (the compositor keeps the other program's), and that is no copy. Another
// program's copy whose selection event came while Qt held it, hidden then,
// counts now.
void SessionClipboardQt::refused()
{
    client_log(HALV_EVENT_CAT_CLIENT, kLogInfo, HALV_OK,
               "Clipboard: the compositor did not take the host's copy (another program set the clipboard after the "
               "last key or click in the session window); it is offered again at the next key or click there");
    m_quiet = true;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    m_quiet = false;
    m_own = nullptr;
    const QMimeData* now = clipboardContent();
    if (now && now != m_seen.data() && !now->formats().isEmpty())
        countChange();
    watchInput();
}

// The filter installed last is asked first. It only looks.
void SessionClipboardQt::watchInput()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->removeEventFilter(this);
    application->installEventFilter(this);
}

// An input event in a window of the program gives Qt a newer serial: a
// content still waiting goes on the clipboard with it, once Qt has handled
// the event. Keys come from the keyboard watch (the session's key capture
// takes them from every event filter); clicks and touches through here.
void SessionClipboardQt::inputCame()
{
    if (!m_waiting || m_offerQueued || m_check != Check::none)
        return;
    m_offerQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_offerQueued = false;
            if (m_waiting)
                offer();
        },
        Qt::QueuedConnection);
}

bool SessionClipboardQt::eventFilter(QObject*, QEvent* event)
{
    if (givesASerial(event->type()))
        inputCame();
    return false;
}
