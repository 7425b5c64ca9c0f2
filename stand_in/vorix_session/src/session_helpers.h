// Small helpers shared by the files of the session library.
#pragma once

#include <chrono>
#include <cstdint>

#include "stand_in/vorix_session/src/session_library.h"

namespace vorix_standin {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kMaxDisplays = 16;
constexpr int32_t kMaxDisplaySide = 16384;

// The name of a reported connection state, for the log; "unknown" for a
// value a test script made up.
const char* state_name(int32_t state);

// Copies a layout from outside; HALV_ERR_INVALID_PARAM for a count or display
// out of range, HALV_ERR_NULL_POINTER for a missing array.
int copy_layout(uint32_t count, const sHALV_VORIX_CLIENT_API_DISPLAY_TOPOLOGY* displays, Layout& out);

// Milliseconds since `from`, clamped to what a statistic holds.
uint32_t elapsed_ms(Clock::time_point from);

}  // namespace vorix_standin
