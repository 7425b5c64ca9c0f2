/*
 * Renders a test picture into caller-supplied 32-bit pixels and returns the rectangles it rewrote.
 * draw() chooses the areas and paint() rebuilds each one from back to front: background, box,
 * panel with text, pointer. Since an area is rebuilt from the background up, erasing an old
 * position and drawing a new one are the same step. The object remembers only the last box and
 * pointer, so its draw() calls must keep going to the same buffer unless `full` is set.
 */
#include "stand_in/vorix_session/src/test_pattern.h"

#include <algorithm>
#include <vector>

#include "stand_in/vorix_session/src/glyphs.h"

namespace vorix_standin {
namespace {

constexpr uint32_t kBars[] = {0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000,
                              0xffc000c0, 0xffc00000, 0xff0000c0, 0xff101010};
constexpr uint32_t kBoxColour = 0xffff8000;
constexpr uint32_t kPanelColour = 0xff202020;
constexpr uint32_t kTextColour = 0xffffffff;
constexpr uint32_t kPointerColour = 0xffff0000;
constexpr int kScale = 3;
constexpr int kAdvance = (kGlyphWidth + 1) * kScale;
constexpr int kLineHeight = (kGlyphHeight + 2) * kScale;
constexpr int kPanelMargin = 16;
constexpr int kPanelColumns = 40;
constexpr int kPanelLines = 3;
constexpr int kPointerArm = 7;

// Rectangles that do not overlap give a zero or negative size, which empty() reports, so test the
// result before filling. {0,0,10,10} with {20,0,5,5} gives x0 = 20, x1 = 10 and a width of -10.
PixelRect intersect(PixelRect a, PixelRect b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect unite(PixelRect a, PixelRect b) {
    // An empty rectangle must not take part in the min and max: a default one sits at (0, 0) and
    // would stretch the result to that corner.
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

uint32_t background(const Canvas& canvas, int x, int y) {
    // For 0 <= x < width the index stays within 0 to 7: at width 1920, x = 1919 gives 15352 / 1920
    // = 7.
    if (y < canvas.height * 2 / 3) return kBars[(x * 8) / std::max(canvas.width, 1)];
    // Dividing by width - 1 lets the last column reach full white: 1919 * 255 / 1919 = 255.
    const uint32_t grey = static_cast<uint32_t>((x * 255) / std::max(canvas.width - 1, 1));
    return 0xff000000u | (grey << 16) | (grey << 8) | grey;
}

// The background has two kinds of rows, bars above and a grey ramp below:
// each kind is worked out once per area and copied to its rows, so a whole
// frame costs about a copy of its bytes, not a division per pixel.
void paint_background(const Canvas& canvas, PixelRect area) {
    const int bars_end = canvas.height * 2 / 3;
    // The width must be positive here, as a negative one would turn into a huge size; paint()
    // returns early on an empty area.
    std::vector<uint32_t> line(static_cast<size_t>(area.w));
    int made = -1;  // the kind of row in `line`: 1 bars, 0 ramp
    for (int y = area.y; y < area.y + area.h; ++y) {
        const int kind = y < bars_end ? 1 : 0;
        if (kind != made) {
            for (int x = area.x; x < area.x + area.w; ++x)
                line[static_cast<size_t>(x - area.x)] = background(canvas, x, y);
            made = kind;
        }
        // Rows are `stride` pixels apart, which may be more than the width.
        std::copy(line.begin(), line.end(), canvas.pixels + static_cast<size_t>(y) * canvas.stride + area.x);
    }
}

void fill(const Canvas& canvas, PixelRect area, uint32_t colour) {
    for (int y = area.y; y < area.y + area.h; ++y) {
        uint32_t* row = canvas.pixels + static_cast<size_t>(y) * canvas.stride;
        std::fill(row + area.x, row + area.x + area.w, colour);
    }
}

// Each set glyph bit becomes a kScale square cut to `clip`, so `clip` has to lie inside the
// canvas; nothing else bounds the writes.
void draw_text(const Canvas& canvas, PixelRect clip, int x, int y, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = glyph_rows(text[i]);
        const int gx = x + static_cast<int>(i) * kAdvance;
        for (int r = 0; r < kGlyphHeight; ++r)
            for (int c = 0; c < kGlyphWidth; ++c) {
                // Bit 0x10 is the leftmost column: c = 0 tests 0x10 and c = 4 tests 0x01.
                if (!(rows[r] & (0x10 >> c))) continue;
                const PixelRect dot = intersect({gx + c * kScale, y + r * kScale, kScale, kScale}, clip);
                if (!dot.empty()) fill(canvas, dot, kTextColour);
            }
    }
}

// Keeps the tail, so the newest typed keys stay in view: of 50 characters the first 10 are
// dropped.
std::string fit(const std::string& text) {
    return text.size() <= kPanelColumns ? text : text.substr(text.size() - kPanelColumns);
}

}  // namespace

// The box runs right and then back left. At 1920x1080 the side is 108 and travel is 1812: frame
// 226 gives step 1808 and x = 1808, frame 227 gives step 1816 and x = 3624 - 1816 = 1808, already
// returning.
PixelRect TestPattern::box_for(const Canvas& canvas, uint64_t frame) {
    const int side = std::max(8, std::min(canvas.width, canvas.height) / 10);
    // At least 1, so that the modulo below never divides by zero.
    const int travel = std::max(canvas.width - side, 1);
    const int step = static_cast<int>((frame * 8) % static_cast<uint64_t>(2 * travel));
    const int x = step < travel ? step : 2 * travel - step;
    // The minimum side of 8 can exceed a tiny canvas, hence the cut.
    return intersect({x, canvas.height / 2 - side / 2, side, side}, {0, 0, canvas.width, canvas.height});
}

PixelRect TestPattern::panel_for(const Canvas& canvas) {
    const PixelRect panel{kPanelMargin, kPanelMargin, kPanelColumns * kAdvance + 2 * kScale,
                          kPanelLines * kLineHeight + 2 * kScale};
    return intersect(panel, {0, 0, canvas.width, canvas.height});
}

PixelRect TestPattern::pointer_for(const PatternScene& scene) {
    if (!scene.pointer_visible) return {};
    return pointer_bounds(scene.pointer_x, scene.pointer_y);
}

PixelRect TestPattern::pointer_bounds(int x, int y) {
    // The extra 1 is the centre pixel: with arms of 7, x = 100 covers 93 to 107.
    return {x - kPointerArm, y - kPointerArm, 2 * kPointerArm + 1, 2 * kPointerArm + 1};
}

PixelRect TestPattern::moving_band(int width, int height) {
    // box_for() reads only the size, so no pixels are needed; its rows do not depend on the frame,
    // so frame 0 stands for every frame.
    const Canvas canvas{nullptr, width, height, width};
    const PixelRect box = box_for(canvas, 0);
    return intersect({0, box.y, width, box.h}, {0, 0, width, height});
}

PixelRect TestPattern::panel_bounds(int width, int height) {
    return panel_for(Canvas{nullptr, width, height, width});
}

PixelRect TestPattern::clock_line(int width, int height) {
    const PixelRect panel = panel_bounds(width, height);
    // Must match where paint() puts the second text line, ty + kLineHeight.
    return intersect({panel.x, panel.y + kScale + kLineHeight, panel.w, kLineHeight}, panel);
}

void TestPattern::paint(const Canvas& canvas, const PatternScene& scene, PixelRect area) const {
    area = intersect(area, {0, 0, canvas.width, canvas.height});
    if (area.empty()) return;
    paint_background(canvas, area);
    const PixelRect box = intersect(box_for(canvas, scene.frame), area);
    if (!box.empty()) fill(canvas, box, kBoxColour);
    const PixelRect panel = panel_for(canvas);
    const PixelRect panel_part = intersect(panel, area);
    if (!panel_part.empty()) {
        fill(canvas, panel_part, kPanelColour);
        const int tx = panel.x + kScale, ty = panel.y + kScale;
        draw_text(canvas, panel_part, tx, ty,
                  fit("DISPLAY " + std::to_string(scene.display_index) + " " + std::to_string(canvas.width) + "X" +
                      std::to_string(canvas.height)));
        draw_text(canvas, panel_part, tx, ty + kLineHeight,
                  fit(scene.clock + " FRAME " + std::to_string(scene.frame)));
        draw_text(canvas, panel_part, tx, ty + 2 * kLineHeight, fit("KEYS:" + scene.typed));
    }
    const PixelRect pointer = pointer_for(scene);
    if (!pointer.empty()) {
        // The arms come from the unclipped bounds, so a cross partly outside the area keeps its
        // centre.
        const PixelRect horizontal = intersect({pointer.x, scene.pointer_y, pointer.w, 1}, area);
        const PixelRect vertical = intersect({scene.pointer_x, pointer.y, 1, pointer.h}, area);
        if (!horizontal.empty()) fill(canvas, horizontal, kPointerColour);
        if (!vertical.empty()) fill(canvas, vertical, kPointerColour);
    }
}

std::vector<PixelRect> TestPattern::draw(const Canvas& canvas, const PatternScene& scene, bool full) {
    const PixelRect whole{0, 0, canvas.width, canvas.height};
    const PixelRect box = box_for(canvas, scene.frame);
    const PixelRect pointer = intersect(pointer_for(scene), whole);
    std::vector<PixelRect> dirty;
    if (full || !m_drawn) {
        paint(canvas, scene, whole);
        dirty.push_back(whole);
    } else {
        // One step moves the box little, so old and new positions share a rectangle; the pointer
        // can jump far, so its two stay apart. Areas may overlap, which only repaints the same
        // pixels.
        for (PixelRect area : {unite(m_last_box, box), panel_for(canvas), m_last_pointer, pointer}) {
            area = intersect(area, whole);
            if (area.empty()) continue;
            paint(canvas, scene, area);
            dirty.push_back(area);
        }
    }
    // Recorded after a full repaint too, otherwise the next partial one would erase the wrong
    // places.
    m_drawn = true;
    m_last_box = box;
    m_last_pointer = pointer;
    return dirty;
}

}  // namespace vorix_standin
