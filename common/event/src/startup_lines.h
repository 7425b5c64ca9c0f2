// The lines written at the start of every log: local time with the zone
// offset, the banner, and optionally system information and folders.
#ifndef HALV_EVENT_STARTUP_LINES_H
#define HALV_EVENT_STARTUP_LINES_H

#include "halv_event.h"
#include "halv_time.h"

namespace halv_event_internal {

// 0, or the result of a failed time query.
int write_startup_lines(const sHALV_EVENT_INIT_PARAMS& params);

// The zone offset rounded to whole minutes (more than 30 seconds round up).
sHALV_TZ_OFFSET round_offset_to_minutes(sHALV_TZ_OFFSET offset);

}  // namespace halv_event_internal

#endif
