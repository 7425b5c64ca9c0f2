// The display buffers the client registered. Removing or replacing a buffer
// is synchronous: once it returns, the frame pump no longer writes to the
// old buffer nor reports a refresh of it. The pump itself (a refresh
// callback calling back into the library) never waits for itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "vorix_client.h"

namespace vorix_standin {

struct BufferRegistration {
    void* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels per row
    HALV_VORIX_DISPLAY_REFRESH_CBACK refresh = nullptr;
    void* context = nullptr;
    uint64_t generation = 0;  // new for every registration
};

class BufferRegistry {
public:
    static constexpr int kMaxIndex = 15;
    static constexpr int kMaxSide = 16384;

    void set_pump_thread(std::thread::id id);
    // HALV_ERR_INVALID_PARAM for an index or size out of range, HALV_ERR_NULL_POINTER for null pixels.
    int put(int index, BufferRegistration registration);
    // True when a buffer was registered at the index.
    bool remove(int index);
    void remove_all();
    bool has(int index) const;
    // True while the registration of that generation is still in place.
    bool is_current(int index, uint64_t generation) const;
    // Runs `work` for each registration in index order, with that index
    // marked busy so that removing it waits for `work` to return.
    void for_each(const std::function<void(int, const BufferRegistration&)>& work);

private:
    void wait_until_idle(std::unique_lock<std::mutex>& lock, int index);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<int, BufferRegistration> m_buffers;
    int m_busy_index = -1;
    std::thread::id m_pump_thread;
    uint64_t m_next_generation = 1;
};

}  // namespace vorix_standin
