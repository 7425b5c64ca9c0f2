// The simulated host's picture thread: at every frame it draws the test
// pattern into each registered buffer and reports the rectangles it wrote
// through the buffer's refresh callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "stand_in/vorix_session/src/buffer_registry.h"
#include "stand_in/vorix_session/src/test_pattern.h"

namespace vorix_standin {

class FramePump {
public:
    enum class Mode { changes, full_frames, tiles };
    struct Hooks {
        std::function<bool()> drawing_allowed;
        std::function<PatternScene(int index)> scene_for;
        std::function<void(uint32_t rectangles)> frame_done;
    };

    FramePump(BufferRegistry& registry, Hooks hooks);
    ~FramePump();
    void start(std::chrono::milliseconds interval);
    void stop();
    void set_interval(std::chrono::milliseconds interval);
    void set_mode(Mode mode);
    bool on_own_thread() const;

private:
    void run();
    uint32_t draw_frame(uint64_t frame, Mode mode);

    struct PatternState {
        uint64_t generation = 0;
        TestPattern pattern;
    };

    BufferRegistry& m_registry;
    Hooks m_hooks;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    std::thread::id m_thread_id;
    bool m_running = false;
    bool m_stopping = false;
    std::chrono::milliseconds m_interval{40};
    Mode m_mode = Mode::changes;
    std::map<int, PatternState> m_patterns;  // used on the pump thread only
};

}  // namespace vorix_standin
