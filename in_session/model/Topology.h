#pragma once

#include <cstdint>
#include <vector>

// A layout of monitors: the layout the client wants, the one the host
// reports, or one the test handler reports. A display's index is its id
// everywhere (windows, mouse events, the library's buffer indices). Copied by
// value; it has no lock, its owner guards shared instances.
class Topology
{
public:
    struct DisplayInfo
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t rotation = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    Topology();

    void addDisplay(const DisplayInfo& info);
    unsigned numDisplays() const;
    bool isEmpty() const;
    // An index at or beyond numDisplays() is the caller's fault.
    const DisplayInfo& displayInfo(unsigned i) const;
    unsigned getPrimaryDisplayId() const;
    void setPrimaryDisplayId(unsigned id);

    int32_t minX() const { return m_minX; }
    int32_t minY() const { return m_minY; }
    int32_t maxX() const { return m_maxX; }
    int32_t maxY() const { return m_maxY; }

    // Leaves the bounding box as it is.
    void swapDisplays(unsigned i, unsigned j);
    void clampNumDisplays(unsigned n);
    // Over the first n displays; minX/minY when n is 0 or the count.
    int32_t getMinOriginX(unsigned n) const;
    int32_t getMinOriginY(unsigned n) const;

    bool isHardHostTopology() const;
    // A hardware host reports all its displays at (0, 0): lays them out in
    // one row so that positions can be told apart.
    void fixForHardHost();
    void remapOrigins(unsigned dx, unsigned dy);
    // The first display whose origin is (x, y), else -1.
    int associatedDisplayId(int x, int y) const;

    // Pixel (x, y) of display displayId to the library's absolute mouse
    // scale 0..65535 over the layout. False (nothing written) for an unknown
    // display or a layout without extent.
    bool transformMouseFromDisplayToTopology(unsigned displayId, int x, int y, bool clamp, int& outX,
                                             int& outY) const;
    // The reverse: a host position on the absolute scale to a display and a
    // pixel of it. False when no display holds the position.
    bool transformMouseFromTopologyToDisplay(int x, int y, unsigned& displayId, int& outX, int& outY) const;

private:
    int32_t m_minX;
    int32_t m_minY;
    int32_t m_maxX;
    int32_t m_maxY;
    std::vector<DisplayInfo> m_displays;
    unsigned m_primaryDisplayId = 0;
};
