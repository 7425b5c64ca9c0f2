/*
 * Checks and copies display layouts that come from outside, names connection states for the log
 * and measures elapsed time in a form that fits 32 bits.
 */
#include "stand_in/vorix_session/src/session_helpers.h"

#include <algorithm>

#include "common/event/include/halv_types.h"

namespace vorix_standin {
namespace {

bool display_is_sane(const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY& d) {
    // Sides run from 1 to 16384. Positions must lie strictly between -131072 and 131072 (16384 *
    // 8).
    return d.width > 0 && d.height > 0 && d.width <= kMaxDisplaySide && d.height <= kMaxDisplaySide &&
           d.x > -kMaxDisplaySide * 8 && d.x < kMaxDisplaySide * 8 && d.y > -kMaxDisplaySide * 8 &&
           d.y < kMaxDisplaySide * 8;
}

}  // namespace

const char* state_name(int32_t state) {
    switch (state) {
    case eHALV_VORIX_CLIENT_STATE_UNCONNECTED: return "unconnected";
    case eHALV_VORIX_CLIENT_STATE_CONNECTED: return "connected";
    case eHALV_VORIX_CLIENT_STATE_CONGESTED: return "congested";
    case eHALV_VORIX_CLIENT_STATE_RECONNECTING: return "reconnecting";
    default: return "unknown";
    }
}

int copy_layout(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, Layout& out) {
    if (count == 0 || count > kMaxDisplays) return HALV_ERR_INVALID_PARAM;
    if (!displays) return HALV_ERR_NULL_POINTER;
    // The copy is checked before it is moved to out, so a refused layout leaves the caller's old
    // one unchanged.
    Layout copy(displays, displays + count);
    for (const auto& d : copy)
        if (!display_is_sane(d)) return HALV_ERR_INVALID_PARAM;
    out = std::move(copy);
    return HALV_OK;
}

uint32_t elapsed_ms(Clock::time_point from) {
    const auto ms = std::chrono::duration_cast<milliseconds>(Clock::now() - from).count();
    // A start time in the future gives 0, and a span beyond UINT32_MAX stays at that maximum
    // instead of wrapping.
    return ms < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
}

}  // namespace vorix_standin
