/*
 * Turns a host's display report into a Topology, or into nothing when a limit is broken. The whole
 * report is checked first, so one bad display rejects all of it and no partial layout comes out.
 * The two public bound checks apply the same size limits to a single display or a pixel total.
 */
#include "in_session/model/HostTopology.h"

#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"

namespace {

constexpr unsigned kMaxHostDisplays = 16;
constexpr int32_t kMaxDisplaySide = 16384;
// The manager keeps one 32-bit image per display: 64 Mpx (256 MiB) is more
// than any real monitor wall shows.
constexpr int64_t kMaxLayoutPixels = int64_t(64) << 20;
// Origins lie within a million pixels of (0, 0): sums and differences of
// origins and sides stay far inside 32 bits.
constexpr int32_t kMaxOrigin = 1 << 20;

bool origin_usable(int32_t coordinate)
{
    return coordinate >= -kMaxOrigin && coordinate <= kMaxOrigin;
}

bool usable(unsigned count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays)
{
    // A count of 0 passes, even with null displays, and ends as an empty Topology, not as nullopt.
    if (count > kMaxHostDisplays || (count > 0 && displays == nullptr)) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The host reported a topology of %u displays; it is ignored", count);
        return false;
    }
    int64_t pixels = 0;
    for (unsigned i = 0; i < count; ++i) {
        const auto& d = displays[i];
        if (d.width <= 0 || d.height <= 0 || d.width > kMaxDisplaySide || d.height > kMaxDisplaySide) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                       "The host reported display %u as %dx%d; its topology is ignored", i, d.width, d.height);
            return false;
        }
        if (!origin_usable(d.x) || !origin_usable(d.y)) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                       "The host reported display %u at (%d,%d); its topology is ignored", i, d.x, d.y);
            return false;
        }
        // Widened before multiplying, as 16 displays of 16384x16384 sum to 2^32 pixels. The side
        // limits alone do not bound the total: eight displays of 3840x2160 give 66,355,200 and
        // pass, nine give 74,649,600 and exceed 67,108,864.
        pixels += int64_t(d.width) * d.height;
    }
    if (!layout_pixels_within_bounds(pixels)) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "The host reported a topology of %lld pixels in all (at most %lld); it is ignored",
                   static_cast<long long>(pixels), static_cast<long long>(kMaxLayoutPixels));
        return false;
    }
    return true;
}

}  // namespace

bool display_size_within_layout_bounds(int64_t width, int64_t height)
{
    // The side checks run before the product, which then stays at 2^28 or less and cannot
    // overflow. 16384x4096 meets the pixel limit exactly and passes.
    return width > 0 && height > 0 && width <= kMaxDisplaySide && height <= kMaxDisplaySide &&
           width * height <= kMaxLayoutPixels;
}

bool layout_pixels_within_bounds(int64_t pixels)
{
    return pixels >= 0 && pixels <= kMaxLayoutPixels;
}

std::optional<Topology> topology_from_host_report(unsigned count,
                                                  const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays)
{
    // Checked before anything is allocated for the report.
    if (!usable(count, displays))
        return std::nullopt;
    Topology topology;
    for (unsigned i = 0; i < count; ++i) {
        Topology::DisplayInfo info;
        info.x = displays[i].x;
        info.y = displays[i].y;
        info.rotation = displays[i].rotation;
        info.width = displays[i].width;
        info.height = displays[i].height;
        topology.addDisplay(info);
    }
    // Runs after the loop, once the layout holds every display.
    topology.fixForHardHost();
    return topology;
}
