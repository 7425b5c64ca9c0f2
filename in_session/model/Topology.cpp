/*
 * Keeps a list of monitors with the bounding box around them, and converts mouse positions between
 * one display's pixels and an absolute scale over that box. addDisplay grows the box as entries
 * arrive, and its maxima are inclusive: the last pixel, not one past it. fixForHardHost and
 * remapOrigins move the displays and keep the box in step, because both mouse transforms take
 * their origin and span from it.
 */
#include "in_session/model/Topology.h"

#include "in_session/model/AbsoluteScale.h"
#include "in_session/model/HardwareHost.h"
#include "session_base/log/ClientLog.h"
#include "session_base/log/InternalError.h"

#include <algorithm>
#include <limits>

namespace {

// Coordinate of the last pixel, so origin 1920 with size 1920 gives 3839. Widening before the sum
// keeps large values from overflowing 32 bits.
int64_t far_edge(int32_t origin, int32_t size)
{
    return int64_t(origin) + size - 1;
}

int32_t saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The box starts inside out, minimum above maximum, so the first addDisplay sets all four values
// whatever its origin; starting from 0 would force (0, 0) into every layout.
Topology::Topology()
    : m_minX(std::numeric_limits<int32_t>::max()),
      m_minY(std::numeric_limits<int32_t>::max()),
      m_maxX(std::numeric_limits<int32_t>::min()),
      m_maxY(std::numeric_limits<int32_t>::min())
{
}

void Topology::addDisplay(const DisplayInfo& info)
{
    m_displays.push_back(info);
    m_minX = std::min(m_minX, info.x);
    m_minY = std::min(m_minY, info.y);
    m_maxX = saturate(std::max<int64_t>(m_maxX, far_edge(info.x, info.width)));
    m_maxY = saturate(std::max<int64_t>(m_maxY, far_edge(info.y, info.height)));
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: %dx%d min:(%d,%d) max:(%d,%d)", "addDisplay",
               info.width, info.height, m_minX, m_minY, m_maxX, m_maxY);
}

unsigned Topology::numDisplays() const
{
    return unsigned(m_displays.size());
}

bool Topology::isEmpty() const
{
    return m_displays.empty();
}

const Topology::DisplayInfo& Topology::displayInfo(unsigned i) const
{
    if (i >= m_displays.size()) {
        internal_error("displayInfo", __LINE__, InternalErrorCause::OwnCode);
        static const DisplayInfo none;
        return none;
    }
    return m_displays[i];
}

unsigned Topology::getPrimaryDisplayId() const
{
    return m_primaryDisplayId;
}

void Topology::setPrimaryDisplayId(unsigned id)
{
    m_primaryDisplayId = id;
}

void Topology::swapDisplays(unsigned i, unsigned j)
{
    if (i >= m_displays.size() || j >= m_displays.size())
        return;
    // The box covers the same displays in any order, so a swap needs no recount.
    std::swap(m_displays[i], m_displays[j]);
}

void Topology::clampNumDisplays(unsigned n)
{
    if (m_displays.size() > n)
        m_displays.resize(n);
}

// With origins 0, 1920 and -1280, n = 2 gives 0 while n = 3 returns the stored minimum, -1280. The
// early return also keeps n = 0 and an empty list away from m_displays[0].
int32_t Topology::getMinOriginX(unsigned n) const
{
    if (n == 0 || n >= m_displays.size())
        return m_minX;
    int32_t smallest = m_displays[0].x;
    for (unsigned i = 1; i < n; ++i)
        smallest = std::min(smallest, m_displays[i].x);
    return smallest;
}

int32_t Topology::getMinOriginY(unsigned n) const
{
    if (n == 0 || n >= m_displays.size())
        return m_minY;
    int32_t smallest = m_displays[0].y;
    for (unsigned i = 1; i < n; ++i)
        smallest = std::min(smallest, m_displays[i].y);
    return smallest;
}

bool Topology::isHardHostTopology() const
{
    return host_encodes_in_hardware();
}

// One display at (0, 0) is an ordinary layout, so only two or more trigger the row. All displays
// then join it in index order and keep their y: three of width 1920 at the origin get x 0, 1920
// and 3840.
void Topology::fixForHardHost()
{
    const auto zero_origins = std::count_if(m_displays.begin(), m_displays.end(),
                                            [](const DisplayInfo& d) { return d.x == 0 && d.y == 0; });
    if (zero_origins < 2)
        return;
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "Topology::fixForHardHost(): %d zero origins detected. Fixing.",
               int(zero_origins));
    // A software host reporting this is odd, but the report is outside input:
    // note it and lay the displays out all the same.
    if (!isHardHostTopology())
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "Topology::fixForHardHost(): a software host reported %d displays at the origin",
                   int(zero_origins));
    Topology fixed;
    int64_t next_x = 0;
    for (DisplayInfo display : m_displays) {
        display.x = saturate(next_x);
        next_x += display.width;
        fixed.addDisplay(display);
    }
    *this = fixed;
}

// The offsets are unsigned, so a layout can only move right and down; with a left edge at -1280,
// dx = 1280 brings it to 0. The box and the displays must shift together, or the mouse transforms
// would measure from a stale corner.
void Topology::remapOrigins(unsigned dx, unsigned dy)
{
    if (isHardHostTopology()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: detected hardhost topology: skip remapping",
                   "remapOrigins");
        return;
    }
    const int32_t old_min_x = m_minX, old_min_y = m_minY, old_max_x = m_maxX, old_max_y = m_maxY;
    m_minX = saturate(int64_t(m_minX) + dx);
    m_maxX = saturate(int64_t(m_maxX) + dx);
    m_minY = saturate(int64_t(m_minY) + dy);
    m_maxY = saturate(int64_t(m_maxY) + dy);
    client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: min(%d,%d)->min(%d,%d) and max(%d,%d)->max(%d,%d)",
               "remapOrigins", old_min_x, old_min_y, m_minX, m_minY, old_max_x, old_max_y, m_maxX, m_maxY);
    for (unsigned i = 0; i < m_displays.size(); ++i) {
        DisplayInfo& d = m_displays[i];
        const int32_t old_x = d.x, old_y = d.y;
        d.x = saturate(int64_t(d.x) + dx);
        d.y = saturate(int64_t(d.y) + dy);
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: display %d (%d,%d) -> (%d,%d)  %dx%d",
                   "remapOrigins", int(i), old_x, old_y, d.x, d.y, d.width, d.height);
    }
}

// On a hardware host several displays may share an origin, so a match could not tell them apart;
// hence the internal error.
int Topology::associatedDisplayId(int x, int y) const
{
    if (isHardHostTopology())
        internal_error("associatedDisplayId", __LINE__, InternalErrorCause::OwnCode);
    for (unsigned i = 0; i < m_displays.size(); ++i)
        if (m_displays[i].x == x && m_displays[i].y == y)
            return int(i);
    return -1;
}

bool Topology::transformMouseFromDisplayToTopology(unsigned displayId, int x, int y, bool clamp, int& outX,
                                                   int& outY) const
{
    if (displayId >= m_displays.size()) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogDebug, HALV_OK, "%s: Unexpected displayId %d >= m_displayInfos.size() %d",
                   "transformMouseFromDisplayToTopology", int(displayId), int(m_displays.size()));
        return false;
    }
    // The maxima are inclusive, so the span is one less than the pixel count: 0 to 3839 gives
    // 3839, the offset of the last pixel.
    const int64_t span_x = int64_t(m_maxX) - m_minX;
    const int64_t span_y = int64_t(m_maxY) - m_minY;
    if (span_x <= 0 || span_y <= 0) {
        // A layout one pixel wide or high has no scale to map onto; the
        // event is dropped rather than divided by nothing.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "%s: the layout spans %lldx%lld; mouse event dropped", "transformMouseFromDisplayToTopology",
                   static_cast<long long>(span_x), static_cast<long long>(span_y));
        return false;
    }
    // Example: pixel 100 of a display at x = 1920, in a box starting at -1280, lies 100 + 1920 +
    // 1280 = 3300 pixels from the left edge.
    const DisplayInfo& display = m_displays[displayId];
    // The scale runs over the layout's bounding box, as the way back below
    // does: a layout that does not start at (0, 0) is measured from its own
    // corner. Wide products: layouts beyond 32767 pixels would overflow 32 bits.
    int64_t scaled_x = absolute_scale::fromPixel(int64_t(x) + display.x - m_minX, span_x);
    int64_t scaled_y = absolute_scale::fromPixel(int64_t(y) + display.y - m_minY, span_y);
    if (clamp) {
        scaled_x = std::clamp<int64_t>(scaled_x, 0, absolute_scale::kMaximum);
        scaled_y = std::clamp<int64_t>(scaled_y, 0, absolute_scale::kMaximum);
    }
    outX = saturate(scaled_x);
    outY = saturate(scaled_y);
    return true;
}

// Displays of different sizes can leave gaps in the box, and a position in a gap returns false
// with the outputs untouched. On overlap the lowest index wins.
bool Topology::transformMouseFromTopologyToDisplay(int x, int y, unsigned& displayId, int& outX, int& outY) const
{
    const int64_t host_x = m_minX + absolute_scale::toPixel(x, int64_t(m_maxX) - m_minX);
    const int64_t host_y = m_minY + absolute_scale::toPixel(y, int64_t(m_maxY) - m_minY);
    for (unsigned i = 0; i < m_displays.size(); ++i) {
        const DisplayInfo& d = m_displays[i];
        // Right and bottom edges are exclusive: with displays at 0 and 1920, each 1920 wide,
        // host_x 1919 belongs to the first and 1920 to the second.
        if (d.x <= host_x && host_x < int64_t(d.x) + d.width && d.y <= host_y && host_y < int64_t(d.y) + d.height) {
            displayId = i;
            outX = int(host_x - d.x);
            outY = int(host_y - d.y);
            return true;
        }
    }
    return false;
}
