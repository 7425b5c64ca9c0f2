// The thread on which the host calls a plug-in's init and exit functions.
// On Windows it pumps messages between calls: a window that a plug-in makes
// in its init belongs to that thread, and only that thread's message loop
// hands the window its messages. Elsewhere the calling thread serves.
#pragma once

#include <functional>
#include <memory>

namespace vchan_host {

class PluginThread {
public:
    PluginThread();
    ~PluginThread();
    PluginThread(const PluginThread &) = delete;
    PluginThread &operator=(const PluginThread &) = delete;

    // Runs the work on the plug-in thread and returns when it is done.
    void run(const std::function<void()> &work);

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};

}  // namespace vchan_host
