// Windows has no system log here: the flag is stored and nothing is sent.
// A re-initialisation closes the current log (inside the log lock) before
// the new file is set.
#include "halv_event.h"
#include "platform.h"

namespace halv_event_internal {

void platform_open_system_log() {}

void platform_before_reinit() { halv_event_close(); }

}  // namespace halv_event_internal

extern "C" {

// Nothing is open to close.
int halv_closelog(void) { return HALV_OK; }

}  // extern "C"
