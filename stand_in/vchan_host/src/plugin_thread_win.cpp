/*
 * Keeps one thread with a message queue and hands it work through posted thread messages, between
 * which the same loop serves the windows of that thread. run posts a pointer to a Work on its own
 * stack and waits for its event; pump calls the work, then sets the event. The constructor waits
 * until the queue exists, and the destructor posts WM_QUIT and joins.
 */
#include <windows.h>

#include <thread>

#include "plugin_thread.h"

namespace vchan_host {

namespace {

// A thread message (no window) that carries one piece of work.
constexpr UINT kRunWork = WM_APP + 0x31;

struct Work {
    const std::function<void()> *work;
    HANDLE done;
};

}  // namespace

struct PluginThread::Loop {
    std::thread thread;
    DWORD id = 0;

    void pump(HANDLE ready) {
        MSG message;
        // The queue exists from the first peek on; only then can work be posted.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        id = GetCurrentThreadId();
        SetEvent(ready);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr && message.message == kRunWork) {
                auto *work = reinterpret_cast<Work *>(message.lParam);
                (*work->work)();
                SetEvent(work->done);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
};

PluginThread::PluginThread() : m_loop(std::make_unique<Loop>()) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_loop->thread = std::thread([this, ready] { m_loop->pump(ready); });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
}

PluginThread::~PluginThread() {
    PostThreadMessageW(m_loop->id, WM_QUIT, 0, 0);
    m_loop->thread.join();
}

void PluginThread::run(const std::function<void()> &work) {
    // Work that calls run again is done in place: waiting here would block the very thread that
    // has to do it.
    if (GetCurrentThreadId() == m_loop->id) {
        work();
        return;
    }
    Work posted{&work, CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    PostThreadMessageW(m_loop->id, kRunWork, 0, reinterpret_cast<LPARAM>(&posted));
    WaitForSingleObject(posted.done, INFINITE);
    CloseHandle(posted.done);
}

}  // namespace vchan_host
