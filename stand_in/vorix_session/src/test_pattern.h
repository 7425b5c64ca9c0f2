// The simulated host's picture: colour bars, a moving box, a text panel with
// the display, a clock, the frame number and the typed keys, and a cross
// where the host's pointer is. One TestPattern per registered buffer keeps
// where its moving parts were, so each frame redraws only what changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorix_standin {

struct Canvas {
    uint32_t* pixels;  // 0xffRRGGBB words
    int width;
    int height;
    int stride;  // pixels per row
};

struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

struct PatternScene {
    int display_index = 0;
    uint64_t frame = 0;
    std::string clock;  // "HH:MM:SS"
    std::string typed;
    bool pointer_visible = false;
    int pointer_x = 0;  // in this display's pixels
    int pointer_y = 0;
};

class TestPattern {
public:
    // Draws the scene; `full` repaints everything. Returns the rectangles
    // written.
    std::vector<PixelRect> draw(const Canvas& canvas, const PatternScene& scene, bool full);

    // What changes from frame to frame on a picture of this size: the rows
    // the moving box runs along, and the panel's clock and frame line.
    static PixelRect moving_band(int width, int height);
    static PixelRect clock_line(int width, int height);
    // The text panel: display, clock line, typed keys.
    static PixelRect panel_bounds(int width, int height);
    // The pointer cross's bounds around (x, y).
    static PixelRect pointer_bounds(int x, int y);

private:
    static PixelRect box_for(const Canvas& canvas, uint64_t frame);
    static PixelRect panel_for(const Canvas& canvas);
    static PixelRect pointer_for(const PatternScene& scene);
    void paint(const Canvas& canvas, const PatternScene& scene, PixelRect area) const;

    bool m_drawn = false;
    PixelRect m_last_box;
    PixelRect m_last_pointer;
};

}  // namespace vorix_standin
