/*
 * Draws a test pattern into the registered buffers at a steady interval on its own thread and
 * reports the rectangles drawn. run waits for the next frame time, asks drawing_allowed, and calls
 * draw_frame, which works inside the registry's for_each so that another thread's removal waits
 * for the drawing to finish. Interval and mode reach the thread under m_mutex; hooks and refresh
 * callbacks run with it released, so they may call set_interval or set_mode.
 */
#include "stand_in/vorix_session/src/frame_pump.h"

#include <algorithm>
#include <vector>

#include "vorix_client_test_control.h"

namespace vorix_standin {
namespace {

constexpr int kTile = VORIX_TEST_PUMP_TILE;

// The rectangle cut along a grid of tiles, row by row.
std::vector<PixelRect> tiles_of(const PixelRect& area) {
    std::vector<PixelRect> tiles;
    // Each step goes to the next grid line, not one tile's width on. If the tile were 64, an area
    // at x 50 with width 100 would be cut into widths 14, 64 and 22.
    for (int y = area.y; y < area.y + area.h; y = (y / kTile + 1) * kTile)
        for (int x = area.x; x < area.x + area.w; x = (x / kTile + 1) * kTile)
            tiles.push_back(PixelRect{x, y, std::min((x / kTile + 1) * kTile, area.x + area.w) - x,
                                      std::min((y / kTile + 1) * kTile, area.y + area.h) - y});
    return tiles;
}

}  // namespace

FramePump::FramePump(BufferRegistry& registry, Hooks hooks) : m_registry(registry), m_hooks(std::move(hooks)) {}

FramePump::~FramePump() { stop(); }

void FramePump::start(std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interval = interval;
    if (m_running) return;
    m_running = true;
    m_stopping = false;
    // With the old patterns forgotten, the first frame of a new run draws every buffer in full.
    m_patterns.clear();
    m_thread = std::thread([this] { run(); });
    m_thread_id = m_thread.get_id();
    // run first takes m_mutex, held here, so the registry knows the pump thread before a refresh
    // callback can remove a buffer and wait for itself.
    m_registry.set_pump_thread(m_thread_id);
}

void FramePump::stop() {
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) return;
        m_stopping = true;
        finished = std::move(m_thread);
    }
    m_wake.notify_all();
    // The join needs m_mutex released, as run takes it to see m_stopping. A thread cannot join
    // itself, so stop must be called from another one.
    finished.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_thread_id = std::thread::id();
    m_registry.set_pump_thread(m_thread_id);
}

void FramePump::set_interval(std::chrono::milliseconds interval) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interval = interval;
    }
    m_wake.notify_all();
}

void FramePump::set_mode(Mode mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

bool FramePump::on_own_thread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running && std::this_thread::get_id() == m_thread_id;
}

void FramePump::run() {
    uint64_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        Mode mode;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The frame clock holds through a late frame, as a host's does:
            // only a frame more than an interval late starts it afresh. On
            // busy cores every wake-up comes a little late, and starting
            // afresh each time lost a frame in twenty.
            next += m_interval;
            const auto now = std::chrono::steady_clock::now();
            // With a 40 ms interval and a frame due at 1040, arriving at 1070 keeps 1040 and draws
            // at once; arriving at 1090 restarts the clock at 1090.
            if (next + m_interval < now) next = now;
            if (m_wake.wait_until(lock, next, [this] { return m_stopping; })) return;
            mode = m_mode;
        }
        // A frame skipped here does not advance the frame number, so the count resumes where it
        // paused.
        if (!m_hooks.drawing_allowed()) continue;
        const uint32_t rectangles = draw_frame(frame++, mode);
        m_hooks.frame_done(rectangles);
    }
}

uint32_t FramePump::draw_frame(uint64_t frame, Mode mode) {
    uint32_t rectangles = 0;
    m_registry.for_each([&](int index, const BufferRegistration& buffer) {
        PatternState& state = m_patterns[index];
        // A new map entry has generation 0 while the registry numbers from 1, so a buffer seen for
        // the first time counts as fresh, as a replaced one does.
        const bool fresh = state.generation != buffer.generation;
        if (fresh) state = PatternState{buffer.generation, TestPattern()};
        PatternScene scene = m_hooks.scene_for(index);
        scene.frame = frame;
        const Canvas canvas{static_cast<uint32_t*>(buffer.pixels), buffer.width, buffer.height, buffer.stride};
        std::vector<PixelRect> drawn = state.pattern.draw(canvas, scene, fresh || mode != Mode::changes);
        if (mode == Mode::tiles) {
            std::vector<PixelRect> tiles;
            for (const PixelRect& rect : drawn)
                for (const PixelRect& tile : tiles_of(rect)) tiles.push_back(tile);
            drawn = std::move(tiles);
        }
        for (const PixelRect& rect : drawn) {
            // A refresh callback may have handed the buffer back.
            if (!m_registry.is_current(index, buffer.generation)) break;
            ++rectangles;
            if (buffer.refresh) buffer.refresh(index, rect.x, rect.y, rect.w, rect.h, buffer.context);
        }
    });
    return rectangles;
}

}  // namespace vorix_standin
