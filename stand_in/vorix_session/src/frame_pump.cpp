#include "stand_in/vorix_session/src/frame_pump.h"

namespace vorix_standin {

FramePump::FramePump(BufferRegistry& registry, Hooks hooks) : registry_(registry), hooks_(std::move(hooks)) {}

FramePump::~FramePump() { stop(); }

void FramePump::start(std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> lock(mutex_);
    interval_ = interval;
    if (running_) return;
    running_ = true;
    stopping_ = false;
    patterns_.clear();
    thread_ = std::thread([this] { run(); });
    thread_id_ = thread_.get_id();
    registry_.set_pump_thread(thread_id_);
}

void FramePump::stop() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_) return;
        stopping_ = true;
        finished = std::move(thread_);
    }
    wake_.notify_all();
    finished.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    thread_id_ = std::thread::id();
    registry_.set_pump_thread(thread_id_);
}

void FramePump::set_interval(std::chrono::milliseconds interval) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interval_ = interval;
    }
    wake_.notify_all();
}

bool FramePump::on_own_thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && std::this_thread::get_id() == thread_id_;
}

void FramePump::run() {
    uint64_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            next += interval_;
            const auto now = std::chrono::steady_clock::now();
            if (next < now) next = now;
            if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
        }
        if (!hooks_.drawing_allowed()) continue;
        const uint32_t rectangles = draw_frame(frame++);
        hooks_.frame_done(rectangles);
    }
}

uint32_t FramePump::draw_frame(uint64_t frame) {
    uint32_t rectangles = 0;
    registry_.for_each([&](int index, const BufferRegistration& buffer) {
        PatternState& state = patterns_[index];
        const bool fresh = state.generation != buffer.generation;
        if (fresh) state = PatternState{buffer.generation, TestPattern()};
        PatternScene scene = hooks_.scene_for(index);
        scene.frame = frame;
        const Canvas canvas{static_cast<uint32_t*>(buffer.pixels), buffer.width, buffer.height, buffer.stride};
        for (const PixelRect& rect : state.pattern.draw(canvas, scene, fresh)) {
            // A refresh callback may have handed the buffer back.
            if (!registry_.is_current(index, buffer.generation)) break;
            ++rectangles;
            if (buffer.refresh) buffer.refresh(index, rect.x, rect.y, rect.w, rect.h, buffer.context);
        }
    });
    return rectangles;
}

}  // namespace vorix_standin
