// The library's report thread: runs posted reports one after the other, in
// the order they were posted, with no library lock held, so that a callback
// may call back into the library.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vorix_standin {

class Dispatcher {
public:
    ~Dispatcher();
    void start();
    // Drops the reports not yet run and waits for the one running. Must not
    // be called on the dispatcher's own thread.
    void stop();
    void post(std::function<void()> report);
    bool on_own_thread() const;

private:
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::thread m_thread;
    std::thread::id m_thread_id;
    bool m_running = false;
    bool m_stopping = false;
};

}  // namespace vorix_standin
