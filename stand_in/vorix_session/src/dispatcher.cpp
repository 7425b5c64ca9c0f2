/*
 * Runs posted functions on one thread, in order. post queues under the mutex and wakes run, which
 * takes one function at a time and calls it with the mutex released. Before start, and once stop
 * has set m_stopping, post drops what it is given.
 */
#include "stand_in/vorix_session/src/dispatcher.h"

namespace vorix_standin {

Dispatcher::~Dispatcher() { stop(); }

void Dispatcher::start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) return;
    m_running = true;
    m_stopping = false;
    // run needs the mutex held here, so m_thread_id is set before the first report can ask
    // on_own_thread.
    m_thread = std::thread([this] { run(); });
    m_thread_id = m_thread.get_id();
}

void Dispatcher::stop() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return;
        m_stopping = true;
        m_queue.clear();
        // Moving the thread out allows a join without the mutex, which run needs in order to see
        // m_stopping and return.
        finished = std::move(m_thread);
    }
    m_wake.notify_all();
    finished.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_thread_id = std::thread::id();
}

void Dispatcher::post(std::function<void()> report) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_stopping) return;
        m_queue.push_back(std::move(report));
    }
    m_wake.notify_one();
}

bool Dispatcher::on_own_thread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running && std::this_thread::get_id() == m_thread_id;
}

void Dispatcher::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        auto report = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        report();
        lock.lock();
    }
}

}  // namespace vorix_standin
