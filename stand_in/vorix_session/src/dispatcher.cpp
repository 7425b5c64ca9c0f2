#include "stand_in/vorix_session/src/dispatcher.h"

namespace vorix_standin {

Dispatcher::~Dispatcher() { stop(); }

void Dispatcher::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return;
    running_ = true;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    thread_id_ = thread_.get_id();
}

void Dispatcher::stop() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        stopping_ = true;
        queue_.clear();
        finished = std::move(thread_);
    }
    wake_.notify_all();
    finished.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    thread_id_ = std::thread::id();
}

void Dispatcher::post(std::function<void()> report) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || stopping_) return;
        queue_.push_back(std::move(report));
    }
    wake_.notify_one();
}

bool Dispatcher::on_own_thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && std::this_thread::get_id() == thread_id_;
}

void Dispatcher::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        auto report = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        report();
        lock.lock();
    }
}

}  // namespace vorix_standin
