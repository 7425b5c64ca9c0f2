#include "stand_in/vorix_session/pattern_check/pattern_check.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "stand_in/vorix_session/src/test_pattern.h"

namespace vorix_standin {
namespace {

// Limits only the pixels quoted; counting goes on, so a wholly different picture still gives one
// short line with the true total.
constexpr size_t kShownPerPart = 5;

// Right and bottom edges are excluded, so a rectangle of zero width or height contains no pixel.
bool inside(const PixelRect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// The top byte is masked off, so 0xff12ab00 reads "12AB00"; six digits and the terminator fit the
// buffer.
std::string hex(uint32_t pixel) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", pixel & 0xffffffu);
    return text;
}

// The differing pixels of one part of the picture.
struct PartDifference {
    explicit PartDifference(std::string name) : part(std::move(name)) {}

    std::string part;
    size_t count = 0;
    std::vector<std::string> first;

    void add(int x, int y, uint32_t seen, uint32_t drawn) {
        if (++count <= kShownPerPart)
            first.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ") is " + hex(seen) + ", expected " +
                            hex(drawn));
    }
    std::string describe() const {
        std::string text = part + ": " + std::to_string(count) + " pixel(s) differ";
        for (const std::string& pixel : first) text += "; " + pixel;
        return text;
    }
};

// The host's picture for this expectation, redrawn the way the host draws
// it: in full once, then only the pointer's moves.
class Expected {
public:
    // The canvas keeps a raw pointer into m_pixels, so m_pixels must be declared, and thereby
    // built, before it. A copy of this object would still draw into the original's buffer. Width
    // and height must be positive here; the caller checks that.
    Expected(const PatternExpectation& expected)
        : m_pixels(static_cast<size_t>(expected.width) * expected.height),
          m_canvas{m_pixels.data(), expected.width, expected.height, expected.width} {
        m_scene.display_index = expected.display;
        m_scene.typed = expected.typed;
    }

    void draw_with_pointer(std::optional<std::pair<int, int>> pointer) {
        m_scene.pointer_visible = pointer.has_value();
        if (pointer) {
            m_scene.pointer_x = pointer->first;
            m_scene.pointer_y = pointer->second;
        }
        m_pattern.draw(m_canvas, m_scene, false);
    }

    // The stride counts pixels, not bytes: at width 100, (3,2) reads index 203. Nothing is
    // range-checked; the scan clips its coordinates beforehand.
    uint32_t at(int x, int y) const { return m_pixels[static_cast<size_t>(y) * m_canvas.stride + x]; }

private:
    std::vector<uint32_t> m_pixels;
    Canvas m_canvas;
    PatternScene m_scene;
    TestPattern m_pattern;
};

class Comparison {
public:
    Comparison(const Picture& picture, const Expected& drawn, int width, int height)
        : m_picture(picture),
          m_drawn(drawn),
          m_skipped{TestPattern::moving_band(width, height), TestPattern::clock_line(width, height)},
          m_panel(TestPattern::panel_bounds(width, height)) {}

    // Compares the pixels of `area` (or everything but `area` when
    // `outside` is set) into the parts "panel" and "picture".
    void compare(const PixelRect& area, bool outside, PartDifference& panel, PartDifference& rest) const {
        const PixelRect whole{0, 0, m_picture.width, m_picture.height};
        const PixelRect scan = outside ? whole : area;
        // Clipping lets an area hang over the edge: x = -5 with w = 11 scans columns 0 to 5.
        for (int y = std::max(scan.y, 0); y < std::min(scan.y + scan.h, m_picture.height); ++y)
            for (int x = std::max(scan.x, 0); x < std::min(scan.x + scan.w, m_picture.width); ++x) {
                if (outside && inside(area, x, y)) continue;
                // This applies near the pointer too, so cross pixels in the moving band or the
                // clock line count neither for nor against a candidate.
                if (skipped(x, y)) continue;
                const uint32_t seen = m_picture.at(x, y), drawn = m_drawn.at(x, y);
                if (seen == drawn) continue;
                (in_panel(x, y) ? panel : rest).add(x, y, seen, drawn);
            }
    }

private:
    bool skipped(int x, int y) const {
        return std::any_of(std::begin(m_skipped), std::end(m_skipped), [&](const PixelRect& r) { return inside(r, x, y); });
    }
    bool in_panel(int x, int y) const { return inside(m_panel, x, y); }

    const Picture& m_picture;
    // Held by reference, so one Comparison serves all candidates: each redraw shows up in the next
    // compare().
    const Expected& m_drawn;
    PixelRect m_skipped[2];
    PixelRect m_panel;
};

// Smallest rectangle around both: {2,3,5,5} and {6,3,5,5} give {2,3,9,5}.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

void report(PatternVerdict& verdict, const PartDifference& part) {
    if (part.count) verdict.mismatches.push_back(part.describe());
}

}  // namespace

PatternVerdict compare_with_pattern(const Picture& picture, const PatternExpectation& expected) {
    PatternVerdict verdict;
    if (picture.width != expected.width || picture.height != expected.height) {
        verdict.mismatches.push_back("size: the picture is " + std::to_string(picture.width) + "x" +
                                     std::to_string(picture.height) + ", expected " + std::to_string(expected.width) +
                                     "x" + std::to_string(expected.height));
        return verdict;
    }
    // Without this, two equal empty sizes would leave nothing to compare and pass as a match.
    if (expected.width <= 0 || expected.height <= 0) {
        verdict.mismatches.push_back("size: an empty picture shows no pattern");
        return verdict;
    }
    const int slack = std::max(expected.pointer_slack, 0);
    std::vector<std::pair<int, int>> candidates;
    if (expected.pointer) {
        const auto [px, py] = *expected.pointer;
        // The exact place goes first, so it wins when several fit and its differences are the ones
        // shown. The rest follow row by row: slack 1 gives 9 candidates, slack 2 gives 25.
        candidates.push_back(*expected.pointer);
        for (int dy = -slack; dy <= slack; ++dy)
            for (int dx = -slack; dx <= slack; ++dx)
                if (dx || dy) candidates.emplace_back(px + dx, py + dy);
    }
    // Where any of the candidate crosses may be: compared per candidate.
    PixelRect reach{};
    if (!candidates.empty()) {
        const auto [px, py] = candidates.front();
        reach = unite(TestPattern::pointer_bounds(px - slack, py - slack),
                      TestPattern::pointer_bounds(px + slack, py + slack));
    }

    Expected drawn(expected);
    drawn.draw_with_pointer(candidates.empty() ? std::nullopt : std::optional<std::pair<int, int>>(candidates.front()));
    const Comparison comparison(picture, drawn, expected.width, expected.height);
    PartDifference panel("panel"), rest("picture");
    // With no pointer `reach` is empty and excludes nothing, so this call covers the whole picture
    // and the loop below does not run.
    comparison.compare(reach, true, panel, rest);

    // Near the pointer every candidate place is tried; the first one's
    // differences are shown when none fits.
    PartDifference pointer("pointer");
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (i) drawn.draw_with_pointer(candidates[i]);
        PartDifference here("pointer");
        // Both parts are the same object, so panel pixels under the cross count as pointer
        // differences.
        comparison.compare(reach, false, here, here);
        if (here.count == 0) {
            verdict.pointer_found = candidates[i];
            // Drops the differences kept from the first candidate, so report() adds no line once a
            // later place fits.
            pointer.count = 0;
            break;
        }
        if (i == 0) {
            pointer = here;
            pointer.part = "pointer (no cross within " + std::to_string(slack) + " pixel(s) of " +
                           std::to_string(candidates[i].first) + "," + std::to_string(candidates[i].second) + ")";
        }
    }
    report(verdict, panel);
    report(verdict, rest);
    report(verdict, pointer);
    verdict.matches = verdict.mismatches.empty();
    return verdict;
}

}  // namespace vorix_standin
