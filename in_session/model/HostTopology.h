#pragma once

#include "in_session/model/Topology.h"
#include "vorix_client.h"

#include <cstdint>
#include <optional>

// The layout a host reported, as a Topology with the hardware host's
// origins fixed; none for a report no real host sends (more than 16
// displays, a display of 0 or fewer or more than 16384 pixels a side, an
// origin more than 2^20 pixels from (0, 0), or more than 64 Mpx in all),
// which is logged. The session goes on with the layout it had.
std::optional<Topology> topology_from_host_report(unsigned count,
                                                  const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays);

// Whether one display of width x height lies within the bound a host layout
// keeps: at most 16384 pixels a side and 64 Mpx in all, more than a real
// monitor wall shows.
bool display_size_within_layout_bounds(int64_t width, int64_t height);

// Whether a layout of this many pixels in all lies within the same bound.
bool layout_pixels_within_bounds(int64_t pixels);
