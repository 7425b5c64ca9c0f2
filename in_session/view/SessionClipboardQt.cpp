#include "in_session/view/SessionClipboardQt.h"

#include "halv_desktop_clipboard.h"
#include "session_base/log/ClientLog.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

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
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.offer = this;
}

SessionClipboardQt::~SessionClipboardQt()
{
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.offer == this)
        state.offer = nullptr;
    state.changed.notify_all();
}

// Only other programs' changes count: what a write put there, and the
// compositor's echo of it, is still this object's content.
void SessionClipboardQt::clipboardChanged(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard || (m_own && clipboardContent() == m_own.data()))
        return;
    Shared& state = shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.changes;
    state.changed.notify_all();
}

int32_t SessionClipboardQt::listTypes(QStringList* types) const
{
    const QMimeData* content = clipboardContent();
    if (content != nullptr)
        *types = content->formats();
    return HALV_DESKTOP_CLIPBOARD_OK;
}

int32_t SessionClipboardQt::readType(const QString& type, uint64_t limit, QByteArray* bytes) const
{
    const QMimeData* content = clipboardContent();
    if (content == nullptr || !content->hasFormat(type))
        return HALV_DESKTOP_CLIPBOARD_ABSENT;
    const QByteArray read = content->data(type);
    if (uint64_t(read.size()) > limit)
        return HALV_DESKTOP_CLIPBOARD_TOO_LARGE;
    *bytes = read;
    return HALV_DESKTOP_CLIPBOARD_OK;
}

// An empty write leaves an empty content of ours on the clipboard rather
// than clearing it, so that it is not taken for another program's change.
int32_t SessionClipboardQt::write(const QList<QPair<QString, QByteArray>>& items, bool join)
{
    if (!join)
        m_written.clear();
    m_written.append(items);
    auto* content = new QMimeData;
    for (const auto& item : m_written)
        content->setData(item.first, item.second);
    m_own = content;
    QGuiApplication::clipboard()->setMimeData(content, QClipboard::Clipboard);
    return HALV_DESKTOP_CLIPBOARD_OK;
}
