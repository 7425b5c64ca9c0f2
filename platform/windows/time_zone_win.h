// The Windows time-zone name from what the system reports, apart from the
// system call, so that every case can be given by hand.
#pragma once

#include <windows.h>

#include <string>

// The zone's key name (the name the Linux build also gives, such as "Nepal
// Standard Time"), or its localised standard-time name when the key is
// empty; "" with a log line when `zone_id` says the zone is unknown.
std::string time_zone_name_from(DWORD zone_id, const DYNAMIC_TIME_ZONE_INFORMATION& zone);
