#include "stand_in/vorix_session/src/buffer_registry.h"

#include <vector>

#include "common/event/include/halv_types.h"

namespace vorix_standin {

void BufferRegistry::set_pump_thread(std::thread::id id) {
    std::lock_guard<std::mutex> lock(mutex_);
    pump_thread_ = id;
}

void BufferRegistry::wait_until_idle(std::unique_lock<std::mutex>& lock, int index) {
    if (std::this_thread::get_id() == pump_thread_) return;
    idle_.wait(lock, [&] { return busy_index_ != index; });
}

int BufferRegistry::put(int index, BufferRegistration registration) {
    if (index < 0 || index > kMaxIndex) return HALV_ERR_INVALID_PARAM;
    if (!registration.pixels) return HALV_ERR_NULL_POINTER;
    if (registration.width <= 0 || registration.height <= 0 || registration.width > kMaxSide ||
        registration.height > kMaxSide || registration.stride < registration.width ||
        registration.stride > 4 * kMaxSide)
        return HALV_ERR_INVALID_PARAM;
    std::unique_lock<std::mutex> lock(mutex_);
    buffers_.erase(index);
    wait_until_idle(lock, index);
    registration.generation = next_generation_++;
    buffers_[index] = registration;
    return 0;
}

bool BufferRegistry::remove(int index) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool had = buffers_.erase(index) > 0;
    wait_until_idle(lock, index);
    return had;
}

void BufferRegistry::remove_all() {
    std::unique_lock<std::mutex> lock(mutex_);
    buffers_.clear();
    if (std::this_thread::get_id() != pump_thread_) idle_.wait(lock, [&] { return busy_index_ < 0; });
}

bool BufferRegistry::has(int index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_.count(index) > 0;
}

bool BufferRegistry::is_current(int index, uint64_t generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = buffers_.find(index);
    return found != buffers_.end() && found->second.generation == generation;
}

void BufferRegistry::for_each(const std::function<void(int, const BufferRegistration&)>& work) {
    std::vector<int> indices;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : buffers_) indices.push_back(entry.first);
    }
    for (int index : indices) {
        BufferRegistration current;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = buffers_.find(index);
            if (found == buffers_.end()) continue;
            current = found->second;
            busy_index_ = index;
        }
        work(index, current);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            busy_index_ = -1;
        }
        idle_.notify_all();
    }
}

}  // namespace vorix_standin
