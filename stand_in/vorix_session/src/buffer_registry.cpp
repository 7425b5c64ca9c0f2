/*
 * Keeps display buffers by index and lets one thread walk them while others replace or remove
 * them. One mutex guards the map, but for_each releases it while its callback runs, leaving
 * m_busy_index to show which buffer is in use. Writers therefore erase first and then wait on
 * m_idle until that mark has left their index.
 */
#include "stand_in/vorix_session/src/buffer_registry.h"

#include <vector>

#include "common/event/include/halv_types.h"

namespace vorix_standin {

void BufferRegistry::set_pump_thread(std::thread::id id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pump_thread = id;
}

void BufferRegistry::wait_until_idle(std::unique_lock<std::mutex>& lock, int index) {
    // On the pump thread the mark is cleared only after the current callback returns, so waiting
    // here would never end.
    if (std::this_thread::get_id() == m_pump_thread) return;
    m_idle.wait(lock, [&] { return m_busy_index != index; });
}

int BufferRegistry::put(int index, BufferRegistration registration) {
    if (index < 0 || index > kMaxIndex) return HALV_ERR_INVALID_PARAM;
    if (!registration.pixels) return HALV_ERR_NULL_POINTER;
    if (registration.width <= 0 || registration.height <= 0 || registration.width > kMaxSide ||
        registration.height > kMaxSide || registration.stride < registration.width ||
        registration.stride > 4 * kMaxSide)
        return HALV_ERR_INVALID_PARAM;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Erasing before the wait keeps for_each from picking up the old buffer again while the wait
    // has the mutex released.
    m_buffers.erase(index);
    wait_until_idle(lock, index);
    // A fresh number lets is_current tell a replacement from the old buffer even when index and
    // pixels are the same.
    registration.generation = m_next_generation++;
    m_buffers[index] = registration;
    return 0;
}

bool BufferRegistry::remove(int index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool had = m_buffers.erase(index) > 0;
    wait_until_idle(lock, index);
    return had;
}

void BufferRegistry::remove_all() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_buffers.clear();
    if (std::this_thread::get_id() != m_pump_thread) m_idle.wait(lock, [&] { return m_busy_index < 0; });
}

bool BufferRegistry::has(int index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buffers.count(index) > 0;
}

bool BufferRegistry::is_current(int index, uint64_t generation) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_buffers.find(index);
    return found != m_buffers.end() && found->second.generation == generation;
}

void BufferRegistry::for_each(const std::function<void(int, const BufferRegistration&)>& work) {
    std::vector<int> indices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_buffers) indices.push_back(entry.first);
    }
    for (int index : indices) {
        BufferRegistration current;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_buffers.find(index);
            if (found == m_buffers.end()) continue;
            current = found->second;
            // Lookup, copy and mark share one lock, so a remover has either erased the entry
            // already or finds it busy.
            m_busy_index = index;
        }
        work(index, current);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy_index = -1;
        }
        m_idle.notify_all();
    }
}

}  // namespace vorix_standin
